// Input injection and key state. Injection goes through the device host, so that the events
// join the one input stream of the display in the order they were made.
#pragma once
#include <cstdint>

#include "plat/types.h"

namespace plat {

// keybd_event: a key goes down or (KEYEVENTF_KEYUP) up, as if typed; reaches the focused
// window, or the holder of a hot key for that key.
void keybdEvent(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags, std::uint32_t extra);
// MapVirtualKey with mapping type 0: the scan code of a key (0 when the key has none).
std::uint32_t mapVirtualKey(std::uint32_t code, std::uint32_t mapType);

// PostKeybdMessage: delivers one key event to the focused window (window kFocusWindow) as a
// real key event that never comes back as a hot key. keyStateFlags has KeyStateDownFlag for a
// press. When count > 0, characters[0] is typed (whatever the keyboard layout) instead of vk.
bool postKeybdMessage(Window window, std::uint32_t vk, std::uint32_t keyStateFlags,
                      std::uint32_t count, const std::uint32_t* shiftStates,
                      const std::uint32_t* characters);

// mouse_event: MOUSEEVENTF_* flags; with MOUSEEVENTF_ABSOLUTE dx, dy are 0..65535 across the
// screen.
void mouseEvent(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::uint32_t data,
                std::uint32_t extra);

// GetAsyncKeyState: bit 0x8000 set while the key of that code is physically down (auto-repeat
// never reads as a release).
std::int16_t getAsyncKeyState(std::uint32_t vk);

}  // namespace plat
