// Evdev buttons on a private headless sway, with no X server: (a) a button's press record
// written into the pipe that stands in for the device node until WM_HOTKEY reaches the holder
// through the device host's window broker; (b) pass-through: a press of Up (not in the
// default map, so nobody holds it) until the native probe prints the key, through the device
// host and the compositor's virtual keyboard, beside the same key sent straight through a
// virtual keyboard of this program (the floor). Prints median and p90.
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "connection.h"
#include "keyboard.h"
#include "latency.h"
#include "support/device_root.h"
#include "support/evdev.h"
#include "support/process.h"
#include "support/sway.h"

namespace {

constexpr int kRounds = 300;

// One press and release; microseconds until the probe printed the press, negative when lost.
template <typename Press>
double round(kwtest::Child& probe, std::string& out, Press press) {
    auto t0 = bench::Clock::now();
    if (!press(true)) return -1;
    bool got = bench::awaitLine(probe, out, "key press Up", 2000);
    double t = bench::since(t0);
    press(false);
    bench::awaitLine(probe, out, "key release Up", 2000);
    return got ? t : -1;
}

double ms(double us) { return us / 1000.0; }

}  // namespace

int main() {
    kwtest::Sway sway = kwtest::startSwaySession();
    if (sway.pid < 0) {
        std::fprintf(stderr, "wayland_evdev_bench: no compositor\n");
        return 1;
    }
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    kwtest::EvdevPipe buttons = kwtest::makeEvdevPipe(root.path + "/buttons");
    kwtest::setEvdevButtons(buttons.path, "656=0xC1");
    kwtest::Child devhost = kwtest::spawn(kwtest::binPath("devhost"), {});
    bench::waitForDevhost();
    kwtest::Child probe = kwtest::spawn(kwtest::binPath("kwwlprobe"), {"Bench", "kw.bench"}, true);
    std::string out;
    if (!bench::awaitLine(probe, out, "ready", 15000) || !kwtest::plugIn(buttons)) {
        std::fprintf(stderr, "wayland_evdev_bench: the probe or the device host did not start\n");
        return 1;
    }

    kwtest::Child holder = kwtest::spawn(kwtest::binPath("kwhotkeyhost"), {"8:0xC1"}, true);
    std::string held;
    if (!bench::awaitLine(holder, held, "ready", 10000)) {
        std::fprintf(stderr, "wayland_evdev_bench: the hot-key holder did not start\n");
        return 1;
    }
    bench::Figures hotKey = bench::measureEvdevHotKey(kRounds, buttons, holder, held);

    // Each keyboard's rounds together: the compositor sends the application a keymap whenever
    // the seat's keyboard changes, which only the first round of each pays.
    bench::Figures viaHost = bench::measure(kRounds, [&] {
        return round(probe, out, [&](bool down) { return kwtest::writeKey(buttons, KEY_UP, down); });
    });
    plat::wayland::Connection conn;
    plat::wayland::VirtualKeyboard kb;
    bench::Figures straight;
    if (plat::wayland::connectSession(conn, sway.socket.c_str()) &&
        plat::wayland::startKeyboard(conn, kb)) {
        straight = bench::measure(kRounds, [&] {
            return round(probe, out, [&](bool down) {
                return plat::wayland::sendKeysym(conn, kb, XKB_KEY_Up, down);
            });
        });
    } else {
        std::fprintf(stderr, "wayland_evdev_bench: no virtual keyboard of our own: %s%s\n",
                     conn.error.c_str(), kb.error.c_str());
    }

    bench::printTable({{"evdev press -> WM_HOTKEY at the holder", hotKey},
                       {"evdev Up -> device host -> probe", viaHost},
                       {"Up straight through the virtual keyboard", straight}});
    std::printf("goals: WM_HOTKEY <= 300 us; pass-through <= the straight figure + 0.5 ms "
                "(medians)\n");
    std::printf("BENCH|sway: evdev button -> WM_HOTKEY (us, median)|%.1f|-|<= 300\n",
                hotKey.median);
    std::printf("BENCH|sway: evdev button -> WM_HOTKEY (us, p90)|%.1f|-|-\n", hotKey.p90);
    std::printf("BENCH|sway: evdev Up passed through (ms, median)|%.3f|%.3f|<= floor + 0.5\n",
                ms(viaHost.median), ms(straight.median));
    std::printf("BENCH|sway: evdev Up passed through (ms, p90)|%.3f|%.3f|-\n", ms(viaHost.p90),
                ms(straight.p90));

    plat::wayland::stopKeyboard(conn, kb);
    plat::wayland::disconnectSession(conn);
    kwtest::unplug(buttons);
    kwtest::stop(holder);
    kwtest::stop(probe);
    kwtest::stop(devhost);
    kwtest::removeDeviceRoot(root);
    kwtest::stopSway(sway);
    return 0;
}
