// What the device host holds: the hot keys registered for a window, read with the kwhotkeys
// helper program (the device host's "HOTKEYS" request).
#pragma once
#include <cstddef>
#include <cstdint>

namespace kwtest {

std::size_t hotKeyCount(std::uint32_t window);

}  // namespace kwtest
