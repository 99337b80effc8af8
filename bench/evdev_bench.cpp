// Latency of a button from an evdev device on a private Xvfb: a press record written into the
// pipe that stands in for the device node until WM_HOTKEY reaches the holder, beside the same
// button pressed through XTest and an X key grab. Prints median and p90 in microseconds.
#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "latency.h"
#include "plat/sync.h"
#include "support/device_root.h"
#include "support/evdev.h"
#include "support/process.h"
#include "support/xserver.h"

namespace {

constexpr int kRounds = 500;

bool writeKey(kwtest::EvdevPipe& pipe, std::uint16_t code, bool down) {
    input_event records[2] = {};
    records[0].type = EV_KEY;
    records[0].code = code;
    records[0].value = down ? 1 : 0;
    records[1].type = EV_SYN;
    records[1].code = SYN_REPORT;
    return write(pipe.fd, records, sizeof records) == static_cast<ssize_t>(sizeof records);
}

}  // namespace

int main() {
    kwtest::XServer x = kwtest::startXServer();
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    kwtest::EvdevPipe buttons = kwtest::makeEvdevPipe(root.path + "/buttons");
    kwtest::setEvdevButtons(buttons.path, "656=0xC1");
    kwtest::Child devhost = kwtest::spawn(kwtest::binPath("devhost"), {});
    kwtest::waitFor([] {
        plat::Event e = plat::createEvent(u"bench", true, false);
        bool ok = plat::isValid(e);
        plat::closeEvent(e);
        return ok;
    }, 10000);
    kwtest::Child holder = kwtest::spawn(kwtest::binPath("kwhotkeyhost"), {"8:0xC1"}, true);
    std::string out;
    bench::awaitLine(holder, out, "ready", 10000);
    if (!kwtest::plugIn(buttons)) {
        std::fprintf(stderr, "evdev_bench: the device host did not take the pipe\n");
        return 1;
    }

    bench::Figures viaEvdev = bench::measure(kRounds, [&] {
        auto t0 = bench::Clock::now();
        if (!writeKey(buttons, KEY_MACRO1, true)) return -1.0;
        bool got = bench::awaitLine(holder, out, "hotkey", 2000);
        double t = bench::since(t0);
        writeKey(buttons, KEY_MACRO1, false);
        return got ? t : -1.0;
    });
    Display* dpy = XOpenDisplay(nullptr);
    KeyCode button = XKeysymToKeycode(dpy, XF86XK_Launch1);
    bench::Figures viaX = bench::measure(kRounds, [&] {
        auto t0 = bench::Clock::now();
        XTestFakeKeyEvent(dpy, button, True, CurrentTime);
        XFlush(dpy);
        bool got = bench::awaitLine(holder, out, "hotkey", 2000);
        double t = bench::since(t0);
        XTestFakeKeyEvent(dpy, button, False, CurrentTime);
        XSync(dpy, False);
        return got ? t : -1.0;
    });

    std::printf("%-44s %10s %10s %6s\n", "path (microseconds)", "median", "p90", "lost");
    auto row = [](const char* name, const bench::Figures& f) {
        std::printf("%-44s %10.1f %10.1f %6d\n", name, f.median, f.p90, f.lost);
    };
    row("evdev press -> WM_HOTKEY at the holder", viaEvdev);
    row("XTest press -> WM_HOTKEY at the holder", viaX);
    std::printf("goal: evdev button -> WM_HOTKEY <= 300 us at the median and p90\n");
    std::printf("BENCH|evdev button -> WM_HOTKEY (us, median)|%.1f|%.1f|<= 300\n", viaEvdev.median,
                viaX.median);
    std::printf("BENCH|evdev button -> WM_HOTKEY (us, p90)|%.1f|%.1f|<= 300\n", viaEvdev.p90,
                viaX.p90);

    XCloseDisplay(dpy);
    kwtest::unplug(buttons);
    kwtest::stop(holder);
    kwtest::stop(devhost);
    kwtest::removeDeviceRoot(root);
    kwtest::stopXServer(x);
    return 0;
}
