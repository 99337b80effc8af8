// Latency of a button from an evdev device on a private Xvfb: a press record written into the
// pipe that stands in for the device node until WM_HOTKEY reaches the holder. Prints median
// and p90 in microseconds.
#include <cstdio>
#include <string>

#include "latency.h"
#include "support/device_root.h"
#include "support/evdev.h"
#include "support/process.h"
#include "support/xserver.h"

namespace {

constexpr int kRounds = 500;

}  // namespace

int main() {
    kwtest::XServer x = kwtest::startXServer();
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    kwtest::EvdevPipe buttons = kwtest::makeEvdevPipe(root.path + "/buttons");
    kwtest::setEvdevButtons(buttons.path, "656=0xC1");
    kwtest::Child devhost = kwtest::spawn(kwtest::binPath("devhost"), {});
    bench::waitForDevhost();
    kwtest::Child holder = kwtest::spawn(kwtest::binPath("kwhotkeyhost"), {"8:0xC1"}, true);
    std::string out;
    bench::awaitLine(holder, out, "ready", 10000);
    if (!kwtest::plugIn(buttons)) {
        std::fprintf(stderr, "evdev_bench: the device host did not take the pipe\n");
        return 1;
    }

    bench::Figures viaEvdev = bench::measureEvdevHotKey(kRounds, buttons, holder, out);
    bench::printTable({{"evdev press -> WM_HOTKEY at the holder", viaEvdev}});
    std::printf("goal: <= 300 us at the median and p90 (an X key grab's figure: hotkey_bench)\n");
    std::printf("BENCH|evdev button -> WM_HOTKEY (us, median)|%.1f|-|<= 300\n", viaEvdev.median);
    std::printf("BENCH|evdev button -> WM_HOTKEY (us, p90)|%.1f|-|<= 300\n", viaEvdev.p90);

    kwtest::unplug(buttons);
    kwtest::stop(holder);
    kwtest::stop(devhost);
    kwtest::removeDeviceRoot(root);
    kwtest::stopXServer(x);
    return 0;
}
