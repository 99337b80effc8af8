// The registry key of the device host's keyboard settings, under HKLM: the evdev button
// devices ("EvdevButtons"), their code table ("EvdevMap") and the uinput node keys nobody
// holds are passed on through ("UinputDevice").
#pragma once

namespace devhost {

inline constexpr char16_t kKeybdKey[] = u"HARDWARE\\DEVICEMAP\\KEYBD";

}  // namespace devhost
