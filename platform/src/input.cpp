// Input injection and key state. Injection is a request to the device host, so that injected
// events join the display's one input stream in order (and an injected key can pass a hot-key
// grab). Key state and scan codes are read here, on a connection of this process's own; the
// state of keys from evdev devices is the device host's.
#include "plat/input.h"

#include <X11/Xlib.h>

#include <mutex>
#include <string>

#include "devhost_link.h"
#include "keytable.h"

namespace plat {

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

void keybdEvent(std::uint8_t vk, std::uint8_t /*scan*/, std::uint32_t flags,
                std::uint32_t /*extra*/) {
    devhost::call("KEYBD " + std::to_string(vk) + " " + std::to_string(flags));
}

std::uint32_t mapVirtualKey(std::uint32_t code, std::uint32_t mapType) {
    if (mapType != 0) return 0;
    std::lock_guard<std::mutex> guard(stateLock());
    ::Display* dpy = stateDisplay();
    if (!dpy) return 0;
    KeyCode kc = keycodeOf(dpy, keysymForVk(code));
    return kc ? static_cast<std::uint32_t>(kc - 8) & 0xFF : 0;
}

bool postKeybdMessage(Window window, std::uint32_t vk, std::uint32_t keyStateFlags,
                      std::uint32_t count, const std::uint32_t* /*shiftStates*/,
                      const std::uint32_t* characters) {
    if (window != kFocusWindow) return false;
    std::uint32_t ch = (count > 0 && characters) ? characters[0] : 0;
    return devhost::call("POSTKEYBD " + std::to_string(vk) + " " + std::to_string(keyStateFlags) +
                         " " + std::to_string(ch)) == "OK";
}

void mouseEvent(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::uint32_t /*data*/,
                std::uint32_t /*extra*/) {
    devhost::call("MOUSE " + std::to_string(flags) + " " + std::to_string(dx) + " " +
                  std::to_string(dy));
}

std::int16_t getAsyncKeyState(std::uint32_t vk) {
    std::lock_guard<std::mutex> guard(stateLock());
    ::Display* dpy = stateDisplay();
    if (!dpy) return 0;
    char keys[32] = {};
    XQueryKeymap(dpy, keys);
    bool down = isDown(keys, keycodeOf(dpy, keysymForVk(vk))) ||
                isDown(keys, keycodeOf(dpy, altKeysymForVk(vk)));
    // Keys of the device host's evdev buttons never reach X: it keeps their state.
    if (!down) down = devhost::call("KEYSTATE " + std::to_string(vk)) == "DOWN";
    return down ? static_cast<std::int16_t>(0x8000) : 0;
}

}  // namespace plat
