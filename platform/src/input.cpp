// Input injection and key state. Injection is a request to the device host, so that injected
// events join the display's one input stream in order (and an injected key can pass a hot-key
// grab). Scan codes come from the session's keyboard layout (X's, or in a Wayland session the
// user's XKB layout); key state is the device host's, X's own only without a host.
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
    // The device host knows every key: its evdev buttons, the keys a Wayland client cannot
    // read, and X's from the server's raw key events, so one question to it answers without
    // a round trip to the X server; a loop that reads its connection is told a watched key's
    // changes and asks nothing. Only without a device host is X asked itself.
    if (std::optional<bool> watched = devhost::watchedKeyDown(vk))
        return *watched ? static_cast<std::int16_t>(0x8000) : 0;
    std::string state = devhost::call("KEYSTATE " + std::to_string(vk));
    bool down = state.empty() ? session() == Session::x11 && x11::keyDown(vk) : state == "DOWN";
    return down ? static_cast<std::int16_t>(0x8000) : 0;
}

}  // namespace plat
