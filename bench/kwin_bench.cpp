// keyWarden on a private headless KWin (kwin_wayland --virtual), with no X server:
//   (a) a foreground change until the platform in another process knows the new program (the
//       watcher: the connection's descriptor, then getForegroundWindow →
//       getWindowThreadProcessId → getModuleFileName, as keyRouter uses it), beside the same
//       change until the newly activated probe itself hears it (the floor). Goal: 2 ms.
//   (b) pass-through: an evdev Up nobody holds until the probe prints it, through the device
//       host and KWin's fake input, beside the same key sent straight through a fake input of
//       this program (the floor). Goal: floor + 0.5 ms.
//   (c) idle wake-ups per second of keyRouter and the device host once keyRouter holds its
//       keys (KW_IDLE_SECONDS, default 10). Goal: 0.
// KWin grants its window list and fake input by desktop entry to programs it can read: this
// program gets an entry of its own and runs as KWin's user for good.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "injector.h"
#include "latency.h"
#include "plat/desktop.h"
#include "plat/text.h"
#include "plat/window.h"
#include "process_connection.h"
#include "support/device_root.h"
#include "support/evdev.h"
#include "support/hotkeys.h"
#include "support/kwin.h"

namespace {

constexpr int kRounds = 200;

// The watcher: one line per change of the foreground program, as soon as it is known.
[[noreturn]] void watch(int out) {
    int fd = plat::wayland::processConnectionFd();
    std::string last;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 1000);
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

plat::Window windowOf(const std::string& appId) {
    for (plat::Window w : plat::enumWindows())
        if (plat::toUtf8(plat::getClassName(w, 256)) == appId) return w;
    return plat::kNoWindow;
}

// Voluntary context switches of every thread of pid; -1 when it is gone.
long long switches(pid_t pid) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    long long total = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(tasks, ec)) {
        FILE* status = std::fopen((e.path() / "status").c_str(), "r");
        if (!status) continue;
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::string(line).rfind("voluntary_ctxt_switches:", 0) == 0) total += std::atoll(line + 24);
        std::fclose(status);
    }
    return ec ? -1 : total;
}

void foreground(Probe (&probes)[2]) {
    int lines[2];
    if (pipe(lines) != 0) return;
    pid_t watcher = fork();
    if (watcher == 0) {
        close(lines[0]);
        watch(lines[1]);
    }
    close(lines[1]);
    kwtest::Child report{watcher, lines[0]};
    std::string reported;
    auto round = [&](int i, bool floor) -> double {
        Probe& to = probes[i % 2];
        plat::Window w = windowOf(to.appId);
        auto t0 = bench::Clock::now();
        if (w == plat::kNoWindow || !plat::setForegroundWindow(w)) return -1;
        bool seen = floor ? bench::awaitLine(to.child, to.pending, "state activated=1", 5000)
                          : bench::awaitLine(report, reported, to.path, 5000);
        return seen ? bench::since(t0) : -1;
    };
    for (int i = 0; i < 4; ++i) round(i, false);
    int n = 0;
    bench::Figures known = bench::measure(kRounds, [&] { return round(n++, false); });
    for (Probe& p : probes) {
        bench::awaitLine(p.child, p.pending, "no such line", 200);
        p.pending.clear();
    }
    bench::Figures floor = bench::measure(kRounds, [&] { return round(n++, true); });
    bench::printTable({{"activate -> another process knows the program", known},
                       {"activate -> the probe hears it is activated", floor}});
    std::printf("BENCH|foreground change on KWin -> the platform knows the program (us, median)"
                "|%.1f|%.1f|<= 2000\n", known.median, floor.median);
    std::printf("BENCH|foreground change on KWin -> the platform knows the program (us, p90)"
                "|%.1f|%.1f|-\n", known.p90, floor.p90);
    kill(watcher, SIGTERM);
    waitpid(watcher, nullptr, 0);
}

// One press and release; microseconds until the probe printed the press, negative when lost.
template <typename Press>
double keyRound(Probe& probe, Press press) {
    auto t0 = bench::Clock::now();
    if (!press(true)) return -1;
    bool got = bench::awaitLine(probe.child, probe.pending, "key press Up", 2000);
    double t = bench::since(t0);
    press(false);
    bench::awaitLine(probe.child, probe.pending, "key release Up", 2000);
    return got ? t : -1;
}

void passThrough(Probe& probe, kwtest::EvdevPipe& buttons) {
    plat::setForegroundWindow(windowOf(probe.appId));
    bench::awaitLine(probe.child, probe.pending, "focus in", 2000);
    bench::Figures viaHost = bench::measure(kRounds, [&] {
        return keyRound(probe, [&](bool down) { return kwtest::writeKey(buttons, KEY_UP, down); });
    });
    plat::wayland::Injection inj;
    std::string why;
    bench::Figures straight;
    if (plat::wayland::startInjection(inj, why) && inj.keysBy) {
        straight = bench::measure(kRounds, [&] {
            return keyRound(probe, [&](bool down) {
                return plat::wayland::injectKey(inj, XKB_KEY_Up, down);
            });
        });
    } else {
        std::fprintf(stderr, "kwin_bench: no fake input of our own: %s%s\n", why.c_str(),
                     inj.keysError.c_str());
    }
    plat::wayland::stopInjection(inj);
    bench::printTable({{"evdev Up -> device host -> probe", viaHost},
                       {"Up straight through fake input", straight}});
    std::printf("BENCH|KWin: evdev Up passed through (ms, median)|%.3f|%.3f|<= floor + 0.5\n",
                viaHost.median / 1000, straight.median / 1000);
    std::printf("BENCH|KWin: evdev Up passed through (ms, p90)|%.3f|%.3f|-\n", viaHost.p90 / 1000,
                straight.p90 / 1000);
}

void idle(kwtest::Child& host) {
    int seconds = std::getenv("KW_IDLE_SECONDS") ? std::atoi(std::getenv("KW_IDLE_SECONDS")) : 10;
    if (seconds <= 0) seconds = 10;
    kwtest::Child router = kwtest::spawn(kwtest::binPath("keyRouter"), {});
    plat::Window window = plat::kNoWindow;
    bool holding = kwtest::waitFor(
        [&] {
            window = plat::findWindow(u"keyROUTERCls", u"keyWarden");
            return window != plat::kNoWindow && kwtest::hotKeyCount(window) == 12;
        },
        20000);
    if (holding) {
        std::this_thread::sleep_for(std::chrono::seconds(1));  // let the start settle
        long long hostBefore = switches(host.pid), routerBefore = switches(router.pid);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        long long hostAfter = switches(host.pid), routerAfter = switches(router.pid);
        auto rate = [seconds](long long before, long long after) {
            return before < 0 || after < 0 ? -1.0 : static_cast<double>(after - before) / seconds;
        };
        std::printf("BENCH|keyRouter idle wake-ups per second on KWin|%.2f|-|0\n",
                    rate(routerBefore, routerAfter));
        std::printf("BENCH|devhost idle wake-ups per second on KWin|%.2f|-|0\n",
                    rate(hostBefore, hostAfter));
    } else {
        std::printf("kwin_bench: keyRouter did not take its keys\n");
    }
    kwtest::stop(router);
}

}  // namespace

int main() {
    unsetenv("DISPLAY");
    setenv("KW_SESSION", "wayland", 1);
    std::vector<std::string> granted = kwtest::grantedPrograms();
    granted.push_back(std::filesystem::canonical("/proc/self/exe").string());
    kwtest::KWin kwin = kwtest::startKWin({800, 600, granted});
    if (kwin.pid < 0) {
        std::printf("BENCH|foreground change on KWin (no compositor)|-|-|<= 2000\n");
        return 1;
    }
    kwtest::becomeSessionUserForGood();
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    kwtest::EvdevPipe buttons = kwtest::makeEvdevPipe(root.path + "/buttons");
    kwtest::setEvdevButtons(buttons.path, "656=0xC1");
    kwtest::Child host = kwtest::spawn(kwtest::binPath("devhost"), {});
    Probe probes[2] = {{{}, {}, "kw.one", kwtest::programPath("kwwlprobe")},
                       {{}, {}, "kw.two", kwtest::programPath("kwwlprobe2")}};
    bool started = bench::waitForDevhost(15000) && kwtest::plugIn(buttons);
    for (Probe& p : probes) {
        p.child = kwtest::spawn(p.path, {p.appId, p.appId}, true);
        started = bench::awaitLine(p.child, p.pending, "ready", 15000) && started;
    }
    if (started) {
        foreground(probes);
        passThrough(probes[0], buttons);
        idle(host);
    } else {
        std::fprintf(stderr, "kwin_bench: the device host or the probes did not start\n");
    }
    kwtest::unplug(buttons);
    for (Probe& p : probes) kwtest::stop(p.child);
    kwtest::stop(host);
    kwtest::removeDeviceRoot(root);
    kwtest::stopKWin(kwin);
    return started ? 0 : 1;
}
