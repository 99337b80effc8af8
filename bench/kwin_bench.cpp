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
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "injector.h"
#include "session_rounds.h"
#include "support/device_root.h"
#include "support/evdev.h"
#include "support/kwin.h"

namespace {

constexpr int kRounds = 200;

plat::Window windowOf(const std::string& appId) {
    for (plat::Window w : plat::enumWindows())
        if (plat::toUtf8(plat::getClassName(w, 256)) == appId) return w;
    return plat::kNoWindow;
}

// KWin's own activation, through its window list as a task bar asks for it.
bool activate(const std::string& appId) {
    plat::Window w = windowOf(appId);
    return w != plat::kNoWindow && plat::setForegroundWindow(w);
}

// One press and release; microseconds until the probe printed the press, negative when lost.
template <typename Press>
double keyRound(bench::Probe& probe, Press press) {
    auto t0 = bench::Clock::now();
    if (!press(true)) return -1;
    bool got = bench::awaitLine(probe.child, probe.pending, "key press Up", 2000);
    double t = bench::since(t0);
    press(false);
    bench::awaitLine(probe.child, probe.pending, "key release Up", 2000);
    return got ? t : -1;
}

void passThrough(bench::Probe& probe, kwtest::EvdevPipe& buttons) {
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
    bench::Probe probes[2] = {{{}, {}, "kw.one", kwtest::programPath("kwwlprobe")},
                       {{}, {}, "kw.two", kwtest::programPath("kwwlprobe2")}};
    bool started = bench::waitForDevhost(15000) && kwtest::plugIn(buttons);
    for (bench::Probe& p : probes) {
        p.child = kwtest::spawn(p.path, {p.appId, p.appId}, true);
        started = bench::awaitLine(p.child, p.pending, "ready", 15000) && started;
    }
    if (started) {
        bench::foregroundRounds(probes, activate, kRounds, "KWin", "<= 2000");
        passThrough(probes[0], buttons);
        bench::idleWakeups(host, "KWin");
    } else {
        std::fprintf(stderr, "kwin_bench: the device host or the probes did not start\n");
    }
    kwtest::unplug(buttons);
    for (bench::Probe& p : probes) kwtest::stop(p.child);
    kwtest::stop(host);
    kwtest::removeDeviceRoot(root);
    kwtest::stopKWin(kwin);
    return started ? 0 : 1;
}
