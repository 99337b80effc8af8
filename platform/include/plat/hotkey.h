// System-wide hot keys, held by the device host: a registered key reaches the registering
// window as WM_HOTKEY (wParam = identifier, lParam = modifiers | code << 16; Enter down is
// exactly 0x000D0000), whichever window is in front.
#pragma once
#include <cstdint>

#include "plat/types.h"

namespace plat {

// False when the key is held by another window or no device host runs.
bool registerHotKey(Window window, std::uint32_t id, std::uint32_t modifiers, std::uint32_t vk);
bool unregisterHotKey(Window window, std::uint32_t id);
// Drops the registration of that modifier set and code, whichever window holds it.
// Reached by name: loadLibrary("coredll.dll") + getProcAddress("UnregisterFunc1").
bool unregisterFunc1(std::uint32_t modifiers, std::uint32_t vk);
using UnregisterFunc1Proc = bool (*)(std::uint32_t modifiers, std::uint32_t vk);

}  // namespace plat
