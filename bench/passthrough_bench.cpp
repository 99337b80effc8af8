// Pass-through latency of an unassigned Up arrow on a private Xvfb: an XTest press until the
// probe application prints its KeyPress, with keyRouter and the device host in between, side
// by side with the same press delivered straight to the probe (the floor) and with sxhkd and
// xbindkeys binding a key to "xdotool key Up" (when installed). The rounds through keyRouter
// alternate with rounds of a key nobody holds, which give the floor of the same moments too.
// Prints median and p90, first on the bare display, then again under openbox (when
// installed), where the probe is framed and the window searches meet the window manager's
// windows.
#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "latency.h"
#include "x_requests.h"
#include "plat/desktop.h"
#include "plat/sync.h"
#include "plat/window.h"
#include "support/device_root.h"
#include "support/process.h"
#include "support/window_manager.h"
#include "support/xserver.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 300;

long long nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               Clock::now().time_since_epoch())
        .count();
}

// The probe's time stamp (CLOCK_MONOTONIC, as steady_clock) of its next press of the key.
long long awaitPress(kwtest::Child& probe, std::string& pending, const std::string& key, int ms) {
    const std::string wanted = "key press " + key + " ";
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (line.rfind(wanted, 0) != 0) continue;
            auto t = line.find("t=");
            if (t != std::string::npos) return std::atoll(line.c_str() + t + 2);
        }
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        pollfd p{probe.stdoutFd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) return -1;
        char buf[512];
        ssize_t n = read(probe.stdoutFd, buf, sizeof buf);
        if (n <= 0) return -1;
        pending.append(buf, static_cast<std::size_t>(n));
    }
}

struct Figures {
    double median = 0, p90 = 0;
    int lost = 0;
    bool ran = false;
};

struct Key {
    KeyCode code = 0;
    std::string name;  // as the probe prints it
};

Figures figuresOf(std::vector<double> ms, int lost) {
    Figures f;
    f.ran = true;
    f.lost = lost;
    if (ms.empty()) return f;
    std::sort(ms.begin(), ms.end());
    f.median = ms[ms.size() / 2];
    f.p90 = ms[ms.size() * 9 / 10];
    return f;
}

struct Bench {
    Display* dpy = nullptr;
    kwtest::Child probe;
    std::string pending;
    // The key stays down until the probe has its Up, as a user's press does (keyRouter then
    // takes its whole way, not the short one of a key already released).
    bool hold = false;

    // One round: press and release the key, time until the probe's press of it.
    double round(const Key& key, bool holdIt) {
        long long t0 = nowUs();
        XTestFakeKeyEvent(dpy, key.code, True, CurrentTime);
        if (!holdIt) XTestFakeKeyEvent(dpy, key.code, False, CurrentTime);
        XFlush(dpy);
        long long t = awaitPress(probe, pending, key.name, 2000);
        if (holdIt) {
            XTestFakeKeyEvent(dpy, key.code, False, CurrentTime);
            XFlush(dpy);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        return t < 0 ? -1.0 : static_cast<double>(t - t0) / 1000.0;
    }
    // Presses until the path answers (a binder needs time for its grab).
    bool warmUp(const Key& key) {
        for (int i = 0; i < 50; ++i)
            if (round(key, hold) >= 0) return true;
        return false;
    }
    Figures measure(const Key& key) {
        if (!warmUp(key)) return {};
        std::vector<double> ms;
        int lost = 0;
        for (int i = 0; i < kRounds; ++i) {
            double t = round(key, hold);
            if (t < 0) ++lost; else ms.push_back(t);
        }
        return figuresOf(std::move(ms), lost);
    }
    // Rounds of the key taking its way, each after a round of a key nobody holds, tapped, that
    // goes straight to the probe: a floor of the same moments, as the machine's state drifts
    // between the phases of a run.
    std::pair<Figures, Figures> measureBeside(const Key& key, const Key& straight) {
        if (!warmUp(key)) return {};
        std::vector<double> ms, floorMs;
        int lost = 0, floorLost = 0;
        for (int i = 0; i < kRounds; ++i) {
            double f = round(straight, false);
            if (f < 0) ++floorLost; else floorMs.push_back(f);
            double t = round(key, hold);
            if (t < 0) ++lost; else ms.push_back(t);
        }
        return {figuresOf(std::move(ms), lost), figuresOf(std::move(floorMs), floorLost)};
    }
};

bool onPath(const char* program) {
    std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

void row(const char* name, const Figures& f) {
    if (!f.ran) {
        std::printf("%-46s %10s\n", name, "not run");
        return;
    }
    std::printf("%-46s %10.3f %10.3f %6d\n", name, f.median, f.p90, f.lost);
}

struct Run {
    Figures direct, viaRouter, viaRouterHeld, viaSxhkd, viaXbindkeys;
    Figures besideRouter, besideRouterHeld;  // the floor in the same moments
    // X requests and round trips of keyRouter and the device host per pass-through.
    struct Traffic {
        bool counted = false;
        double requests = 0, roundTrips = 0;
    } tapped, held;
};

constexpr int kCountedRounds = 50;

void countTraffic(Bench& b, const Key& key, const std::vector<pid_t>& pids, Run::Traffic& run) {
    bench::XRequestCounter counter;
    if (!counter.start(pids)) {
        counter.stop();
        return;
    }
    int passed = 0;
    for (int i = 0; i < kCountedRounds; ++i)
        if (b.round(key, b.hold) >= 0) ++passed;
    // What the last round set off (the key's release) is counted too.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    bench::XTraffic t = counter.stop();
    if (passed == 0) return;
    run.counted = true;
    run.requests = static_cast<double>(t.requests) / passed;
    run.roundTrips = static_cast<double>(t.roundTrips) / passed;
}

Run measureAll(Bench& b, const kwtest::DeviceRoot& root) {
    Run run;
    Key up{XKeysymToKeycode(b.dpy, XK_Up), "Up"};
    Key plain{XKeysymToKeycode(b.dpy, XK_a), "a"};
    Key launch5{XKeysymToKeycode(b.dpy, XF86XK_Launch5), "Up"};  // the binders send Up
    run.direct = b.measure(up);

    kwtest::Child devhost = kwtest::spawn(kwtest::binPath("devhost"), {});
    bench::waitForDevhost();
    kwtest::Child router = kwtest::spawn(kwtest::binPath("keyRouter"), {});
    kwtest::waitFor([] { return plat::findWindow(u"keyROUTERCls", u"keyWarden") != 0; }, 15000);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // its keys registered
    std::tie(run.viaRouter, run.besideRouter) = b.measureBeside(up, plain);
    countTraffic(b, up, {devhost.pid, router.pid}, run.tapped);
    b.hold = true;
    std::tie(run.viaRouterHeld, run.besideRouterHeld) = b.measureBeside(up, plain);
    countTraffic(b, up, {devhost.pid, router.pid}, run.held);
    b.hold = false;
    kwtest::stop(router);
    kwtest::stop(devhost);

    std::string config = root.path + "/binder.conf";
    if (onPath("sxhkd") && onPath("xdotool")) {
        kwtest::writeHostFile(config, "XF86Launch5\n    xdotool key Up\n");
        kwtest::Child sxhkd = kwtest::spawn("/bin/sh", {"-c", "exec sxhkd -c '" + config + "' 2>/dev/null"});
        run.viaSxhkd = b.measure(launch5);
        kwtest::stop(sxhkd);
    }
    if (onPath("xbindkeys") && onPath("xdotool")) {
        kwtest::writeHostFile(config, "\"xdotool key Up\"\n    XF86Launch5\n");
        kwtest::Child xbk = kwtest::spawn("/bin/sh", {"-c", "exec xbindkeys -n -f '" + config + "' 2>/dev/null"});
        run.viaXbindkeys = b.measure(launch5);
        kwtest::stop(xbk);
    }
    return run;
}

void table(const char* title, const Run& run) {
    std::printf("%-46s %10s %10s %6s\n", title, "median", "p90", "lost");
    row("direct to the probe (floor)", run.direct);
    row("Up through keyRouter (unassigned, passed on)", run.viaRouter);
    row("  a key nobody holds, in alternate rounds", run.besideRouter);
    row("the same, held until it arrived", run.viaRouterHeld);
    row("  a key nobody holds, in alternate rounds", run.besideRouterHeld);
    row("sxhkd: XF86Launch5 -> xdotool key Up", run.viaSxhkd);
    row("xbindkeys: XF86Launch5 -> xdotool key Up", run.viaXbindkeys);
    for (const auto& [what, t] : {std::pair{"tapped", run.tapped}, std::pair{"held", run.held}})
        if (t.counted)
            std::printf("X requests per pass-through, %s (keyRouter and device host): %.1f, "
                        "round trips %.1f\n",
                        what, t.requests, t.roundTrips);
}

// Machine-readable lines for scripts/bench: figure|this project|floor or peer|goal.
void benchLines(const char* prefix, const Run& run, const char* goal, const char* peerGoal) {
    std::printf("BENCH|%sUp passed through keyRouter (ms, median)|%.3f|%.3f|%s\n", prefix,
                run.viaRouter.median, run.direct.median, goal);
    std::printf("BENCH|%sUp held, passed through keyRouter (ms, median)|%.3f|%.3f|-\n", prefix,
                run.viaRouterHeld.median, run.direct.median);
    std::printf("BENCH|%sUp passed through keyRouter, floor in alternate rounds (ms, median)|%.3f|%.3f|%s\n",
                prefix, run.viaRouter.median, run.besideRouter.median, goal);
    std::printf("BENCH|%sUp held, passed through keyRouter, floor in alternate rounds (ms, median)|%.3f|%.3f|-\n",
                prefix, run.viaRouterHeld.median, run.besideRouterHeld.median);
    for (const auto& [what, t] : {std::pair{"", run.tapped}, std::pair{", held", run.held}})
        if (t.counted) {
            std::printf("BENCH|%sX requests per pass-through%s|%.1f|-|-\n", prefix, what,
                        t.requests);
            std::printf("BENCH|%sX round trips per pass-through%s|%.1f|-|-\n", prefix, what,
                        t.roundTrips);
        }
    if (run.viaSxhkd.ran)
        std::printf("BENCH|%spass-through beside sxhkd (ms, median)|%.3f|%.3f|%s\n", prefix,
                    run.viaRouter.median, run.viaSxhkd.median, peerGoal);
    if (run.viaXbindkeys.ran)
        std::printf("BENCH|%spass-through beside xbindkeys (ms, median)|%.3f|%.3f|%s\n", prefix,
                    run.viaRouter.median, run.viaXbindkeys.median, peerGoal);
}

// False when the probe's window never showed (a window manager that does not manage it).
bool startProbe(Bench& b) {
    b.pending.clear();
    b.probe = kwtest::spawn(kwtest::binPath("kwprobe"), {}, true);
    return !kwtest::readLineContaining(b.probe, "ready", 10000).empty();
}

}  // namespace

int main() {
    kwtest::XServer x = kwtest::startXServer();
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    Bench b;
    b.dpy = XOpenDisplay(nullptr);
    startProbe(b);
    Run bare = measureAll(b, root);
    kwtest::stop(b.probe);

    Run managed;
    bool underOpenbox = onPath("openbox");
    if (underOpenbox) {
        kwtest::WindowManager wm = kwtest::startWindowManager();
        // Figures under openbox count only when it framed and showed the probe.
        underOpenbox = startProbe(b) && plat::windowManagerRuns();
        if (underOpenbox) managed = measureAll(b, root);
        else std::printf("openbox did not manage the probe's window: no figures under it\n");
        kwtest::stop(b.probe);
        kwtest::stopWindowManager(wm);
    }

    table("XTest press -> probe KeyPress Up (ms)", bare);
    if (underOpenbox) table("Under openbox (ms)", managed);
    std::printf("goal: keyRouter <= 2x the floor at the median and < 0.3 ms, bare and under\n"
                "openbox; >= 10x (bare) and >= 30x (openbox) faster than the binders\n");
    benchLines("", bare, "<= 2x floor, < 0.3", "<= peer / 10");
    if (underOpenbox) benchLines("Under openbox: ", managed, "<= 2x floor, < 0.3", "<= peer / 30");

    XCloseDisplay(b.dpy);
    kwtest::removeDeviceRoot(root);
    kwtest::stopXServer(x);
    return 0;
}
