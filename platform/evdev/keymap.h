// The table from evdev key codes to the system's virtual-key codes, and the list of devices,
// as the registry keeps them (HKLM\HARDWARE\DEVICEMAP\KEYBD):
//
//   "EvdevButtons"  REG_SZ  device paths separated by ";" (by-path names contain ":")
//   "EvdevMap"      REG_SZ  entries CODE=VK separated by ";", numbers decimal or 0x hex,
//                           blanks allowed, e.g. "0x290=0xC5; 148=0xC1"
//
// A present EvdevMap replaces the default table entirely (an empty one maps nothing). The
// default gives the application buttons 0xC1..0xCF to programmable keys, most of them beyond
// the 248 key codes X can carry:
//   KEY_PROG1..KEY_PROG4 -> 0xC1..0xC4, KEY_MACRO1..KEY_MACRO5 -> 0xC5..0xC9,
//   KEY_BUTTONCONFIG 0xCA, KEY_TASKMANAGER 0xCB, KEY_JOURNAL 0xCC, KEY_CONTROLPANEL 0xCD,
//   KEY_APPSELECT 0xCE, KEY_ASSISTANT 0xCF.
#pragma once
#include <linux/input.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace evdev {

// Virtual-key code per evdev key code; 0 for a key that is not mapped.
using KeyMap = std::array<std::uint8_t, KEY_CNT>;

KeyMap defaultKeyMap();

// Parses an EvdevMap text. An entry that is not CODE=VK with CODE below KEY_CNT and VK in
// 1..0xFE is skipped and quoted in errors; later entries for a code win.
KeyMap parseKeyMap(std::u16string_view text, std::vector<std::string>& errors);

// The non-empty paths of an EvdevButtons text, blanks around each removed.
std::vector<std::u16string> parseDeviceList(std::u16string_view text);

}  // namespace evdev
