// A foreground change on a headless sway (or, with "gnome", a headless GNOME Shell with
// keyWarden's extension) until the platform in another process knows the new program: sway's
// focus command (the extension's Activate) is sent, and a watcher process (the platform as keyRouter uses
// it: the connection's descriptor, then getForegroundWindow → getWindowThreadProcessId →
// getModuleFileName) reports the new program's path. The floor beside it: the same change
// until the newly focused probe itself hears that it is activated. Goal: at most 5 ms (GNOME:
// 2 ms).
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "latency.h"
#include "plat/desktop.h"
#include "plat/text.h"
#include "process_connection.h"
#include "support/gnome.h"
#include "support/sway.h"

namespace {

constexpr int kRounds = 200;

// The watcher: one line per change of the foreground program, as soon as it is known.
[[noreturn]] void watch(int out) {
    int fd = plat::wayland::processConnectionFd();
    std::string last;
    for (;;) {
        // The compositor's connection, and the window source's own (GNOME: the session bus).
        pollfd p[2] = {{fd, POLLIN, 0}, {plat::wayland::processSourceFd(), POLLIN, 0}};
        poll(p, 2, 1000);
        if (!plat::wayland::serviceProcessConnection()) _exit(0);
        plat::Window w = plat::getForegroundWindow();
        std::string path = plat::toUtf8(plat::getModuleFileName(plat::getWindowThreadProcessId(w)));
        if (path == last) continue;
        last = path;
        path += '\n';
        if (write(out, path.data(), path.size()) < 0) _exit(1);
    }
}

struct Probe {
    kwtest::Child child;
    std::string pending;
    std::string appId;
    std::string path;
};

}  // namespace

int main(int argc, char** argv) {
    bool gnome = argc > 1 && std::string(argv[1]) == "gnome";
    const char* on = gnome ? "GNOME" : "sway";
    const char* goal = gnome ? "<= 2000" : "<= 5000";
    kwtest::Sway sway;
    kwtest::Gnome shell;
    if (gnome ? (shell = kwtest::startGnomeSession()).shell < 0
              : (sway = kwtest::startSwaySession()).pid < 0) {
        std::printf("BENCH|foreground change on %s (no compositor)|-|-|%s\n", on, goal);
        return 1;
    }
    if (!gnome) setenv("SWAYSOCK", sway.ipcSocket.c_str(), 1);
    auto focus = [&](const std::string& appId) {
        return gnome ? kwtest::activateApp(shell, appId)
                     : kwtest::swayCommand(sway, "[app_id=\"" + appId + "\"] focus").find("true") !=
                           std::string::npos;
    };
    Probe probes[2] = {{{}, {}, "kw.one", std::filesystem::canonical(kwtest::binPath("kwwlprobe"))},
                       {{}, {}, "kw.two", std::filesystem::canonical(kwtest::binPath("kwwlprobe2"))}};
    for (Probe& p : probes) {
        std::string name = std::filesystem::path(p.path).filename();
        p.child = kwtest::spawn(kwtest::binPath(name), {p.appId, p.appId}, true);
        bench::awaitLine(p.child, p.pending, "ready", 15000);
    }

    int lines[2];
    if (pipe(lines) != 0) return 1;
    pid_t watcher = fork();
    if (watcher == 0) {
        close(lines[0]);
        watch(lines[1]);
    }
    close(lines[1]);
    kwtest::Child report{watcher, lines[0]};
    std::string reported;

    // Each round moves the focus to the other probe and waits for what is measured.
    auto round = [&](int i, bool floor) -> double {
        Probe& to = probes[i % 2];
        auto t0 = bench::Clock::now();
        if (!focus(to.appId)) return -1;
        bool seen = floor ? bench::awaitLine(to.child, to.pending, "state activated=1", 5000)
                          : bench::awaitLine(report, reported, to.path, 5000);
        return seen ? bench::since(t0) : -1;
    };
    // The first rounds settle both sides (sway's window list, the watcher's IPC follow).
    for (int i = 0; i < 4; ++i) round(i, false);
    int n = 0;
    bench::Figures known = bench::measure(kRounds, [&] { return round(n++, false); });
    // The probes' own lines of the rounds above are stale now.
    for (Probe& p : probes) {
        bench::awaitLine(p.child, p.pending, "no such line", 200);
        p.pending.clear();
    }
    bench::Figures floor = bench::measure(kRounds, [&] { return round(n++, true); });

    bench::printTable({{"focus -> another process knows the program", known},
                       {"focus -> the probe hears it is activated", floor}});
    std::printf("BENCH|foreground change on %s -> the platform knows the program (us, median)"
                "|%.1f|%.1f|%s\n", on, known.median, floor.median, goal);
    std::printf("BENCH|foreground change on %s -> the platform knows the program (us, p90)"
                "|%.1f|%.1f|%s\n", on, known.p90, floor.p90, goal);

    kill(watcher, SIGTERM);
    waitpid(watcher, nullptr, 0);
    for (Probe& p : probes) kwtest::stop(p.child);
    if (gnome) kwtest::stopGnome(shell);
    else kwtest::stopSway(sway);
    return 0;
}
