// Length of the button classification window on the real platform: a private Xvfb, a key held
// through XTest and released inside the window, and keyRouter's button event run in this
// process. The event lasts the 20 samples plus the (here empty) action; it is printed beside
// (delay + 300) ms, the length the hold delay promises. Figures only, nothing asserted.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "plat/keys.h"
#include "service/service_state.h"
#include "shared/hotkeys.h"
#include "shared/settings.h"
#include "support/device_root.h"
#include "support/xserver.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 7;
// Button 1 is put on the "a" key, which every keymap has; its press is released 60 ms in.
constexpr std::uint32_t kKey = 0x41;
constexpr int kReleaseAfterMs = 60;

void fakeKey(Display* dpy, bool down) {
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, XK_a), down ? True : False, CurrentTime);
    XSync(dpy, False);
}

double oneEventMs(Display* dpy) {
    fakeKey(dpy, true);
    std::thread releaser([dpy] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kReleaseAfterMs));
        fakeKey(dpy, false);
    });
    auto start = Clock::now();
    kw::onHotKey(kKey, kKey << 16);
    auto end = Clock::now();
    releaser.join();
    return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main() {
    kwtest::XServer x = kwtest::startXServer();
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    XInitThreads();
    Display* dpy = XOpenDisplay(x.display.c_str());
    if (!dpy) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    kw::initButtonKeyTable(kw::kRouterTableLength);
    kw::buttonKeyTable.entry(1) = kKey;

    std::printf("classification window, %d events each (ms)\n", kRounds);
    std::printf("%6s %10s %10s %10s %10s %9s\n", "delay", "promised", "20 x step", "median", "worst",
                "off");
    struct Row {
        int delay;
        double median;
        int samples;  // the 20 samples' own length: the floor
    };
    std::vector<Row> rows;
    for (int delay : {0, 850, 1700}) {
        kw::settings.delay = delay;
        oneEventMs(dpy);  // warm-up: first X round trips, first log lookups
        std::vector<double> ms;
        for (int i = 0; i < kRounds; ++i) ms.push_back(oneEventMs(dpy));
        std::sort(ms.begin(), ms.end());
        double promised = delay + 300;
        double median = ms[ms.size() / 2];
        int samples = (delay + 300) / 20 * 20;
        std::printf("%6d %10.0f %10d %10.2f %10.2f %8.2f%%\n", delay, promised, samples, median,
                    ms.back(), 100.0 * (median - promised) / promised);
        rows.push_back({delay, median, samples});
    }
    // Machine-readable lines for scripts/bench: figure|this project|floor|goal.
    for (const Row& r : rows)
        std::printf("BENCH|window at hold delay %d (ms, median)|%.1f|%d|within 2 %% of %d\n", r.delay,
                    r.median, r.samples, r.delay + 300);
    XCloseDisplay(dpy);
    kwtest::removeDeviceRoot(root);
    kwtest::stopXServer(x);
    return 0;
}
