// Hot-key broker latency on a private Xvfb: (a) an XTest press until WM_HOTKEY reaches the
// registering process, beside the same press delivered straight to a focused probe window;
// (b) a PostKeybdMessage of a grabbed key until it reaches the probe. Prints a table.
#include <X11/Xlib.h>
#include <X11/XF86keysym.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "latency.h"
#include "plat/input.h"
#include "plat/keys.h"
#include "support/device_root.h"
#include "support/process.h"
#include "support/xserver.h"

namespace {

using bench::awaitLine;
using bench::Clock;
using bench::Figures;
using bench::since;
// With no round lost, the sorted times have 500 entries: the median is the one at index 250, the
// p90 the one at index 450.
constexpr int kRounds = 500;

template <typename Fn>
Figures measure(Fn once) {
    return bench::measure(kRounds, once);
}

}  // namespace

int main() {
    kwtest::XServer x = kwtest::startXServer();
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    kwtest::Child devhost = kwtest::spawn(kwtest::binPath("devhost"), {});
    // The holder registers its keys as it starts, so the device host has to be answering first.
    bench::waitForDevhost();
    // 0x26 is the Up key: holding it here is what makes the key posted further down a grabbed one.
    kwtest::Child holder = kwtest::spawn(kwtest::binPath("kwhotkeyhost"), {"8:0xC1", "0:0x26"}, true);
    // Each child keeps its own buffer across rounds, since one read may bring several lines or
    // only part of one.
    std::string holderOut, probeOut;
    awaitLine(holder, holderOut, "ready", 10000);
    kwtest::Child probe = kwtest::spawn(kwtest::binPath("kwprobe"), {}, true);
    awaitLine(probe, probeOut, "ready", 10000);

    Display* dpy = XOpenDisplay(nullptr);
    KeyCode button = XKeysymToKeycode(dpy, XF86XK_Launch1);
    KeyCode plain = XKeysymToKeycode(dpy, XK_x);
    // Times one press up to the line that reports it. XFlush sends the request without waiting for
    // a reply, so no X round trip of this program is added to the figure. The release comes after
    // the time is taken, and its XSync makes the server handle it before the next round presses
    // again. A press not reported within 2 seconds gives -1, which measure counts as lost and
    // keeps out of the median and p90.
    auto press = [&](KeyCode code, kwtest::Child& who, std::string& out, const char* prefix) {
        auto t0 = Clock::now();
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XFlush(dpy);
        bool got = awaitLine(who, out, prefix, 2000);
        double t = since(t0);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        XSync(dpy, False);
        return got ? t : -1.0;
    };
    Figures viaBroker = measure([&] { return press(button, holder, holderOut, "hotkey"); });
    // The holder does not hold x, so this press takes the ordinary way to the probe and serves as
    // the floor for the broker.
    Figures direct = measure([&] { return press(plain, probe, probeOut, "key press x"); });
    Figures posted = measure([&] {
        std::uint32_t down = plat::KeyStateDownFlag, up = plat::KeyStateUpFlag, ch = 0;
        auto t0 = Clock::now();
        // Goes to the focused window although the holder has Up grabbed, so the line is awaited
        // from the probe and not from the holder.
        plat::postKeybdMessage(plat::kFocusWindow, plat::VK_UP, down, 0, &down, &ch);
        bool got = awaitLine(probe, probeOut, "key press Up", 2000);
        double t = since(t0);
        plat::postKeybdMessage(plat::kFocusWindow, plat::VK_UP, up, 1, &up, &ch);
        return got ? t : -1.0;
    });

    bench::printTable({{"XTest press -> WM_HOTKEY at the holder", viaBroker},
                       {"XTest press -> key event at the probe", direct},
                       {"PostKeybdMessage (grabbed Up) -> probe", posted}});
    // A difference of two medians, not a median of differences: 180 us through the broker and 140
    // us direct would print 40.0.
    std::printf("broker adds %.1f us at the median (goal <= 50); posted key goal <= 1000 us\n",
                viaBroker.median - direct.median);
    // Machine-readable lines for scripts/bench: figure|this project|floor or peer|goal.
    std::printf("BENCH|hot key through the broker (us, median)|%.1f|%.1f|<= floor + 50\n",
                viaBroker.median, direct.median);
    std::printf("BENCH|PostKeybdMessage to the focused window (us, median)|%.1f|-|<= 1000\n",
                posted.median);

    XCloseDisplay(dpy);
    // The helpers end before the device host they use, and the X server goes last.
    kwtest::stop(probe);
    kwtest::stop(holder);
    kwtest::stop(devhost);
    kwtest::removeDeviceRoot(root);
    kwtest::stopXServer(x);
    return 0;
}
