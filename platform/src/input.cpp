// Input injection and key state. Injection is a request to the device host, so that injected
// events join the display's one input stream in order (and an injected key can pass a hot-key
// grab). Scan codes come from the session's keyboard layout (X's, or in a Wayland session the
// user's XKB layout); key state from X where it knows it; the state of keys from evdev
// devices is the device host's.
#include "plat/input.h"

#include <string>

#include "devhost_link.h"
#include "session.h"
#include "wayland/backend.h"
#include "x11/backend.h"

namespace plat {

void keybdEvent(std::uint8_t vk, std::uint8_t /*scan*/, std::uint32_t flags,
                std::uint32_t /*extra*/) {
    devhost::call("KEYBD " + std::to_string(vk) + " " + std::to_string(flags));
}

std::uint32_t mapVirtualKey(std::uint32_t code, std::uint32_t mapType) {
    return onWayland() ? wayland::mapVirtualKey(code, mapType) : x11::mapVirtualKey(code, mapType);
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
    // A Wayland client cannot read the keyboard: there every button is the device host's.
    bool down = session() == Session::x11 && x11::keyDown(vk);
    // Keys of the device host's evdev buttons never reach X: it keeps their state.
    if (!down) down = devhost::call("KEYSTATE " + std::to_string(vk)) == "DOWN";
    return down ? static_cast<std::int16_t>(0x8000) : 0;
}

}  // namespace plat
