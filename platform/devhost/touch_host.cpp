// The device host's touch driver host: loads the touch driver library named in the registry,
// enables it with the system callback, and turns its samples into pointer input through XTest
// on a connection of its own (drivers call back on their own threads, possibly two at once).
// In a Wayland session the samples go through a pipe to the main loop, which owns the
// compositor connections.
#include "touch_host.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

#include "plat/process.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "plat/touch.h"
#include "wayland_input.h"

namespace devhost {

namespace {

constexpr char16_t kTouchKey[] = u"HARDWARE\\DEVICEMAP\\TOUCH";
constexpr char16_t kDefaultDriver[] = u"tapShim.dll";
// The name is read into 260 UTF-16 units, as every path.
constexpr std::uint32_t kMaxNameBytes = 520;

struct TouchHost {
    std::mutex mutex;          // guards everything below
    ::Display* display = nullptr;
    bool buttonDown = false;   // button 1 as this host pressed it
    bool verbose = false;
    int samples[2] = {-1, -1};  // Wayland: driver threads write, the main loop reads
};

// One sample as it travels through the pipe; smaller than PIPE_BUF, so never split.
struct SampleRecord {
    std::uint32_t flags;
    std::int32_t x, y;
};

TouchHost& host() {
    static TouchHost h;
    return h;
}

std::u16string driverName() {
    std::u16string name;
    plat::RegKey key;
    if (plat::regOpenKey(plat::RegRoot::localMachine, kTouchKey, key)) {
        if (!plat::regGetString(key, u"DriverName", name, kMaxNameBytes)) name.clear();
        plat::regCloseKey(key);
    }
    while (!name.empty() && name.back() == u'\0') name.pop_back();
    return name.empty() ? std::u16string(kDefaultDriver) : name;
}

// Moves the pointer to the sample's pixel and presses or releases button 1 as needed.
void applySample(TouchHost& h, std::uint32_t flags, std::int32_t x, std::int32_t y) {
    const bool down = (flags & plat::TouchSampleDownFlag) != 0;
    XTestFakeMotionEvent(h.display, DefaultScreen(h.display), x / 4, y / 4, CurrentTime);
    if (down && !h.buttonDown) {
        XTestFakeButtonEvent(h.display, 1, True, CurrentTime);
        h.buttonDown = true;
    } else if (!down && h.buttonDown) {
        XTestFakeButtonEvent(h.display, 1, False, CurrentTime);
        h.buttonDown = false;
    }
    XFlush(h.display);
}

// The system callback handed to the driver.
plat::TouchBool systemCallback(std::uint32_t flags, std::int32_t x, std::int32_t y) {
    TouchHost& h = host();
    std::lock_guard lock(h.mutex);
    if (h.verbose) std::fprintf(stderr, "devhost: touch sample 0x%X %d %d\n", flags, x, y);
    if ((flags & plat::TouchSampleValidFlag) == 0) return 1;
    if (h.display != nullptr) {
        applySample(h, flags, x, y);
    } else if (h.samples[1] >= 0) {
        // Waits while the pipe is full: a sample is never lost.
        SampleRecord r{flags, x, y};
        ssize_t n;
        do {
            n = ::write(h.samples[1], &r, sizeof r);
        } while (n < 0 && errno == EINTR);
    }
    return 1;
}

bool openDisplay(TouchHost& h) {
    h.display = XOpenDisplay(nullptr);
    if (h.display == nullptr) {
        if (h.verbose) std::fprintf(stderr, "devhost: touch: no X display\n");
        return false;
    }
    int eventBase, errorBase, major, minor;
    if (!XTestQueryExtension(h.display, &eventBase, &errorBase, &major, &minor)) {
        if (h.verbose) std::fprintf(stderr, "devhost: touch: the X server lacks XTest\n");
        XCloseDisplay(h.display);
        h.display = nullptr;
        return false;
    }
    return true;
}

bool openSamplePipe(TouchHost& h) {
    if (h.samples[0] >= 0) return true;
    if (::pipe2(h.samples, O_CLOEXEC) != 0) return false;
    // The main loop reads without waiting; the drivers' threads may wait.
    return ::fcntl(h.samples[0], F_SETFL, O_NONBLOCK) == 0;
}

}  // namespace

int touchSampleFd() { return host().samples[0]; }

void serveTouchSamples(Host& devhost) {
    TouchHost& h = host();
    SampleRecord r;
    while (h.samples[0] >= 0 && ::read(h.samples[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r))
        waylandTouchSample(devhost, r.flags, r.x, r.y);
}

bool startTouchHost(bool verbose, bool wayland) {
    TouchHost& h = host();
    {
        std::lock_guard lock(h.mutex);
        h.verbose = verbose;
        if (wayland ? !openSamplePipe(h) : h.display == nullptr && !openDisplay(h)) return false;
    }
    const std::u16string name = driverName();
    const std::string shown = plat::toUtf8(name);
    plat::Module module = plat::loadLibrary(name);
    if (module == nullptr) {
        if (verbose) std::fprintf(stderr, "devhost: touch driver %s not found\n", shown.c_str());
        return false;
    }
    auto enable = reinterpret_cast<plat::TouchPanelEnableProc>(
        plat::getProcAddress(module, "TouchPanelEnable"));
    if (enable == nullptr) {
        if (verbose)
            std::fprintf(stderr, "devhost: touch driver %s has no TouchPanelEnable\n",
                         shown.c_str());
        return false;
    }
    // Not locked: the driver may deliver a first sample from its own thread before returning.
    const bool enabled = enable(&systemCallback) != 0;
    if (verbose)
        std::fprintf(stderr, "devhost: touch driver %s %s\n", shown.c_str(),
                     enabled ? "enabled" : "refused to enable");
    // The driver stays loaded: its threads call back into the host for the host's lifetime.
    return enabled;
}

}  // namespace devhost
