// Key state and scan codes as X knows them, read on a connection of this process's own.
#include <X11/Xlib.h>

#include <mutex>

#include "backend.h"
#include "keytable.h"

namespace plat::x11 {

namespace {

// A connection of our own: the window layer's may be busy in another thread's loop, and key
// state needs nothing but a round trip.
::Display* stateDisplay() {
    static ::Display* dpy = XOpenDisplay(nullptr);
    // The only events this connection gets are keymap changes (the device host adds keys);
    // taking them in keeps the keysym -> keycode lookups current.
    while (dpy && XPending(dpy) > 0) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);
    }
    return dpy;
}
std::mutex& stateLock() {
    static std::mutex m;
    return m;
}

KeyCode keycodeOf(::Display* dpy, unsigned long keysym) {
    return keysym ? XKeysymToKeycode(dpy, keysym) : 0;
}

bool isDown(const char keys[32], KeyCode code) {
    return code != 0 && (keys[code >> 3] & (1 << (code & 7))) != 0;
}

}  // namespace

std::uint32_t mapVirtualKey(std::uint32_t code, std::uint32_t mapType) {
    if (mapType != 0) return 0;
    std::lock_guard<std::mutex> guard(stateLock());
    ::Display* dpy = stateDisplay();
    if (!dpy) return 0;
    KeyCode kc = keycodeOf(dpy, keysymForVk(code));
    return kc ? static_cast<std::uint32_t>(kc - 8) & 0xFF : 0;
}

bool keyDown(std::uint32_t vk) {
    std::lock_guard<std::mutex> guard(stateLock());
    ::Display* dpy = stateDisplay();
    if (!dpy) return false;
    char keys[32] = {};
    XQueryKeymap(dpy, keys);
    return isDown(keys, keycodeOf(dpy, keysymForVk(vk))) ||
           isDown(keys, keycodeOf(dpy, altKeysymForVk(vk)));
}

}  // namespace plat::x11
