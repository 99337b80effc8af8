// The buttons' virtual-key codes (ButtonKeyTable) and their registration as system-wide hot
// keys for one window. The hot-key identifier is always the code itself.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plat/hotkey.h"
#include "plat/types.h"

namespace kw {

// Entry e (1-based) is the button's number in the profiles: 1..5 application buttons,
// 6..10 up, down, left, right, Enter, and in keyRouter only 11, 12 = F6, F7.
struct ButtonKeyTable {
    std::array<std::uint32_t, 12> codes{0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0x26,
                                        0x28, 0x25, 0x27, 0x0D, 0x75, 0x76};
    std::size_t length = 12;  // 12 in keyRouter, 10 in keyWarden

    std::uint32_t& entry(std::size_t e) { return codes[e - 1]; }
    std::uint32_t entry(std::size_t e) const { return codes[e - 1]; }
};

inline constexpr std::size_t kRouterTableLength = 12;
inline constexpr std::size_t kSettingsTableLength = 10;

extern ButtonKeyTable buttonKeyTable;
// Set by keyRouter on hx4000-series iPAQs: buttons 1 to 4 also send 0xCA to 0xCD.
extern bool isHx4000;

// Restores the default codes and sets the table's length (12 or 10); called once at start.
void initButtonKeyTable(std::size_t length);

// MOD_KEYUP for Enter, MOD_WIN for 0x70 and above, none otherwise.
std::uint32_t hotKeyModifiers(std::uint32_t code);

// The codes setAllHotKeys handles, in order: every non-zero entry, each followed by its
// hx4000 extra code when the flag is set and the code is 0xC1..0xC4.
std::vector<std::uint32_t> hotKeyCodes(const ButtonKeyTable& table, bool hx4000);

// Takes the key from whoever holds it (unregisterFunc1 may be null: that step is skipped),
// then registers it for the window or releases it. Results are ignored.
void setHotKey(plat::UnregisterFunc1Proc unregisterFunc1, std::uint32_t code,
               plat::Window window, bool registerKey);

// setHotKey for every code of hotKeyCodes(buttonKeyTable, isHx4000). Does nothing when
// "coredll.dll" cannot be loaded.
void setAllHotKeys(plat::Window window, bool registerKey);

}  // namespace kw
