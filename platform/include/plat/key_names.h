// The names a user knows a key by, so that a button's code can be told in words.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

// "XF86Launch1 (KEY_PROG1)": the X keysym a virtual-key code stands for and, in parentheses,
// the evdev key the button table gives that code (HKLM\HARDWARE\DEVICEMAP\KEYBD "EvdevMap",
// else the default table); either alone when the other is missing, empty for a code that
// names no key.
std::string keyName(std::uint32_t vk);

}  // namespace plat
