// What the Wayland session benchmarks share (sway, GNOME, KWin): the foreground change until
// the platform in another process knows the new program, beside the floor (the newly focused
// probe hears it is activated), and keyRouter's and the device host's idle wake-ups.
#pragma once
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "latency.h"
#include "plat/desktop.h"
#include "plat/text.h"
#include "plat/window.h"
#include "process_connection.h"
#include "support/hotkeys.h"
#include "support/process.h"

namespace bench {

// A kwwlprobe showing one toplevel of appId; path is its canonical program path.
struct Probe {
    kwtest::Child child;
    std::string pending;
    std::string appId;
    std::string path;
};

// The watcher: one line per change of the foreground program, as soon as it is known, through
// the platform as keyRouter uses it (the connection's descriptor, then getForegroundWindow →
// getWindowThreadProcessId → getModuleFileName).
[[noreturn]] inline void watchForeground(int out) {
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

// Moves the focus between the two probes with focus(appId) for rounds rounds each way and
// prints the figures for compositor `on` against goal. Where the compositor's own report of
// the change reaches other processes as a message of its own, told(appId, ms) waits after a
// focus() until one tells appId has the focus (false when none did): a third row splits the
// compositor's part from ours.
template <typename Focus>
void foregroundRounds(Probe (&probes)[2], Focus focus, int rounds, const char* on,
                      const char* goal, const std::function<bool(const std::string&, int)>& told = {}) {
    int lines[2];
    if (pipe(lines) != 0) return;
    pid_t watcher = fork();
    if (watcher == 0) {
        close(lines[0]);
        watchForeground(lines[1]);
    }
    close(lines[1]);
    kwtest::Child report{watcher, lines[0]};
    std::string reported;
    // Each round moves the focus to the other probe and waits for what is measured: the
    // watcher's line, the probe's own, or the compositor's report; then, so that rounds never
    // overlap, for the watcher's line. ours: in the compositor's rounds, from its report to the
    // watcher's line.
    enum class Until { known, probe, compositor };
    std::vector<double> ours;
    auto round = [&](int i, Until until) -> double {
        Probe& to = probes[i % 2];
        auto t0 = Clock::now();
        if (!focus(to.appId)) return -1;
        bool seen = until == Until::probe ? awaitLine(to.child, to.pending, "state activated=1", 5000)
                    : until == Until::compositor ? told(to.appId, 5000)
                                           : awaitLine(report, reported, to.path, 5000);
        auto t1 = Clock::now();
        if (until != Until::known && !awaitLine(report, reported, to.path, 5000)) return -1;
        if (seen && until == Until::compositor) ours.push_back(since(t1));
        return seen ? std::chrono::duration<double, std::micro>(t1 - t0).count() : -1;
    };
    // The first rounds settle both sides (the compositor's window list, the watcher's follow).
    for (int i = 0; i < 4; ++i) round(i, Until::known);
    int n = 0;
    Figures known = measure(rounds, [&] { return round(n++, Until::known); });
    // The probes' own lines of the rounds above are stale now.
    for (Probe& p : probes) {
        awaitLine(p.child, p.pending, "no such line", 200);
        p.pending.clear();
    }
    Figures floor = measure(rounds, [&] { return round(n++, Until::probe); });
    Figures itsOwn, ourPart;
    if (told) {
        itsOwn = measure(rounds, [&] { return round(n++, Until::compositor); });
        std::size_t k = 0;
        ourPart = measure(static_cast<int>(ours.size()), [&] { return ours[k++]; });
    }
    std::vector<std::pair<const char*, Figures>> rows = {
        {"focus -> another process knows the program", known},
        {"focus -> the probe hears it is activated", floor}};
    if (told) {
        rows.push_back({"focus -> the compositor's report reaches another process", itsOwn});
        rows.push_back({"the compositor's report -> the platform knows", ourPart});
    }
    printTable(rows);
    std::printf("BENCH|foreground change on %s -> the platform knows the program (us, median)"
                "|%.1f|%.1f|%s\n", on, known.median, floor.median, goal);
    std::printf("BENCH|foreground change on %s -> the platform knows the program (us, p90)"
                "|%.1f|%.1f|%s\n", on, known.p90, floor.p90, goal);
    if (told)
        std::printf("BENCH|foreground change on %s: the compositor's part (its report reaches "
                    "another process) / ours (us, median)|%.1f / %.1f|-|-\n",
                    on, itsOwn.median, ourPart.median);
    kill(watcher, SIGTERM);
    waitpid(watcher, nullptr, 0);
    close(lines[0]);
}

// Voluntary context switches of every thread of pid; -1 when it is gone.
inline long long switches(pid_t pid) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    long long total = 0;
    std::error_code ec;
    std::filesystem::directory_iterator it(tasks, ec);
    if (ec) return -1;
    for (const auto& e : it) {
        std::ifstream status(e.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::atoll(line.c_str() + 24);
    }
    return total;
}

// Starts keyRouter beside the running device host, waits until it holds its keys, and prints
// both programs' wake-ups per second over a quiet KW_IDLE_SECONDS (default 10) on compositor
// `on`. False when keyRouter did not take its keys.
inline bool idleWakeups(const kwtest::Child& host, const char* on) {
    int seconds = std::getenv("KW_IDLE_SECONDS") ? std::atoi(std::getenv("KW_IDLE_SECONDS")) : 10;
    if (seconds <= 0) seconds = 10;
    kwtest::Child router = kwtest::spawn(kwtest::binPath("keyRouter"), {});
    bool holding = kwtest::waitFor(
        [&] {
            plat::Window window = plat::findWindow(u"keyROUTERCls", u"keyWarden");
            return window != plat::kNoWindow && kwtest::hotKeyCount(window) == 12;
        },
        20000);
    if (holding) {
        std::this_thread::sleep_for(std::chrono::seconds(1));  // let the start settle
        long long hostBefore = switches(host.pid), routerBefore = switches(router.pid);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        auto row = [&](const char* name, long long before, long long after) {
            char rate[32] = "-";
            if (before >= 0 && after >= 0)
                std::snprintf(rate, sizeof rate, "%.2f",
                              static_cast<double>(after - before) / seconds);
            std::printf("%-10s %s wake-ups per second over %d s\n", name, rate, seconds);
            std::printf("BENCH|%s idle wake-ups per second on %s|%s|-|0\n", name, on, rate);
        };
        row("keyRouter", routerBefore, switches(router.pid));
        row("devhost", hostBefore, switches(host.pid));
    } else {
        std::printf("keyRouter did not take its keys\n");
    }
    kwtest::stop(router);
    return holding;
}

}  // namespace bench
