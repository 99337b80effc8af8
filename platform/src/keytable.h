// The one table between the handheld's virtual-key codes (0x08..0xFE) and X keysyms, used by
// the device host for grabs and injection and by clients for key state. 0 means "no key".
#pragma once
#include <cstdint>

namespace plat {

// The keysym a virtual-key code stands for (letters as lower case keysyms); 0 when none.
unsigned long keysymForVk(std::uint32_t vk);
// A second keysym the same code also stands for (the right-hand Shift, Ctrl and Alt keys for
// the generic codes); 0 when none.
unsigned long altKeysymForVk(std::uint32_t vk);
// The virtual-key code of a keysym (upper and lower case letters alike); 0 when none.
std::uint32_t vkForKeysym(unsigned long keysym);

}  // namespace plat
