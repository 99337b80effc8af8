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
#include "host.h"
#include "wayland_input.h"

namespace devhost {

namespace {

constexpr char16_t kTouchKey[] = u"HARDWARE\\DEVICEMAP\\TOUCH";
constexpr char16_t kDefaultDriver[] = u"tapShim.dll";
// The name is read into 260 UTF-16 units, as every path.
constexpr std::uint32_t kMaxNameBytes = 520;

}  // namespace

struct TouchHost {
    std::mutex mutex;          // guards everything below
    ::Display* display = nullptr;
    bool buttonDown = false;   // button 1 as this host pressed it
    int samples[2] = {-1, -1};  // Wayland: driver threads write, the main loop reads
};

template <>
void PartDeleter<TouchHost>::operator()(TouchHost* part) const {
    delete part;
}

namespace {

// One sample as it travels through the pipe; smaller than PIPE_BUF, so never split.
struct SampleRecord {
    std::uint32_t flags;
    std::int32_t x, y;
};

// The driver calls back with the sample alone: the touch host it reaches is kept here. It
// lives as long as the device host, which never lets the driver go.
TouchHost* serving = nullptr;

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
// Samples are never logged: taps on an on-screen keyboard are what the user types.
plat::TouchBool systemCallback(std::uint32_t flags, std::int32_t x, std::int32_t y) {
    if (serving == nullptr) return 1;
    TouchHost& h = *serving;
    std::lock_guard lock(h.mutex);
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

bool openDisplay(const Host& host, TouchHost& h) {
    h.display = XOpenDisplay(nullptr);
    if (h.display == nullptr) {
        logLine(host, "touch: no X display");
        return false;
    }
    int eventBase, errorBase, major, minor;
    if (!XTestQueryExtension(h.display, &eventBase, &errorBase, &major, &minor)) {
        logLine(host, "touch: the X server lacks XTest");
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

int touchSampleFd(const Host& host) { return host.touch ? host.touch->samples[0] : -1; }

void serveTouchSamples(Host& host) {
    if (!host.touch) return;
    SampleRecord r;
    while (host.touch->samples[0] >= 0 &&
           ::read(host.touch->samples[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r))
        waylandTouchSample(host, r.flags, r.x, r.y);
}

bool startTouchHost(Host& host) {
    host.touch.reset(new TouchHost);
    TouchHost& h = *host.touch;
    {
        std::lock_guard lock(h.mutex);
        if (host.wayland ? !openSamplePipe(h) : !openDisplay(host, h)) return false;
    }
    const std::u16string name = driverName();
    const std::string shown = plat::toUtf8(name);
    plat::Module module = plat::loadLibrary(name);
    if (module == nullptr) {
        logLine(host, "touch driver " + shown + " not found");
        return false;
    }
    auto enable = reinterpret_cast<plat::TouchPanelEnableProc>(
        plat::getProcAddress(module, "TouchPanelEnable"));
    if (enable == nullptr) {
        logLine(host, "touch driver " + shown + " has no TouchPanelEnable");
        return false;
    }
    serving = &h;
    // Not locked: the driver may deliver a first sample from its own thread before returning.
    const bool enabled = enable(&systemCallback) != 0;
    logLine(host, "touch driver " + shown + (enabled ? " enabled" : " refused to enable"));
    // The driver stays loaded: its threads call back into the host for the host's lifetime.
    return enabled;
}

}  // namespace devhost
