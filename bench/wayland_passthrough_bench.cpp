// Pass-through latency on a private headless sway: a press of Up written into the pipe that
// stands in for a button device (Up is not in the default map, so nobody holds it) until the
// native probe prints the key, through the device host and the compositor's virtual
// keyboard; beside it the same key sent straight through a virtual keyboard of this program
// (the floor). Prints median and p90 in milliseconds.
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
    unsetenv("DISPLAY");
    setenv("KW_SESSION", "wayland", 1);
    kwtest::Sway sway = kwtest::startSway();
    if (sway.pid < 0) {
        std::fprintf(stderr, "wayland_passthrough_bench: no compositor\n");
        return 1;
    }
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    kwtest::EvdevPipe buttons = kwtest::makeEvdevPipe(root.path + "/buttons");
    kwtest::setEvdevButtons(buttons.path);
    kwtest::Child devhost = kwtest::spawn(kwtest::binPath("devhost"), {});
    bench::waitForDevhost();
    kwtest::Child probe = kwtest::spawn(kwtest::binPath("kwwlprobe"), {"Bench", "kw.bench"}, true);
    std::string out;
    if (!bench::awaitLine(probe, out, "ready", 15000) || !kwtest::plugIn(buttons)) {
        std::fprintf(stderr, "wayland_passthrough_bench: the probe or the device host did not start\n");
        return 1;
    }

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
        std::fprintf(stderr, "wayland_passthrough_bench: no virtual keyboard of our own: %s%s\n",
                     conn.error.c_str(), kb.error.c_str());
    }

    bench::printTable({{"evdev Up -> device host -> probe", viaHost},
                       {"Up straight through the virtual keyboard", straight}});
    std::printf("goal: <= the straight figure + 0.5 ms at the median\n");
    std::printf("BENCH|sway: evdev Up passed through (ms, median)|%.3f|%.3f|<= floor + 0.5\n",
                ms(viaHost.median), ms(straight.median));
    std::printf("BENCH|sway: evdev Up passed through (ms, p90)|%.3f|%.3f|-\n", ms(viaHost.p90),
                ms(straight.p90));

    plat::wayland::stopKeyboard(conn, kb);
    plat::wayland::disconnectSession(conn);
    kwtest::unplug(buttons);
    kwtest::stop(probe);
    kwtest::stop(devhost);
    kwtest::removeDeviceRoot(root);
    kwtest::stopSway(sway);
    return 0;
}
