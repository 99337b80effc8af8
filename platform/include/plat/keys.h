// Virtual-key codes, hot-key modifiers and injection flags, with the handheld's values.
#pragma once
#include <cstdint>

namespace plat {

constexpr std::uint32_t VK_TAB = 0x09;
constexpr std::uint32_t VK_RETURN = 0x0D;
constexpr std::uint32_t VK_SHIFT = 0x10;
constexpr std::uint32_t VK_CONTROL = 0x11;
constexpr std::uint32_t VK_MENU = 0x12;  // Alt
constexpr std::uint32_t VK_CAPITAL = 0x14;
constexpr std::uint32_t VK_ESCAPE = 0x1B;
constexpr std::uint32_t VK_SPACE = 0x20;
constexpr std::uint32_t VK_PRIOR = 0x21;
constexpr std::uint32_t VK_NEXT = 0x22;
constexpr std::uint32_t VK_END = 0x23;
constexpr std::uint32_t VK_HOME = 0x24;
constexpr std::uint32_t VK_LEFT = 0x25;
constexpr std::uint32_t VK_UP = 0x26;
constexpr std::uint32_t VK_RIGHT = 0x27;
constexpr std::uint32_t VK_DOWN = 0x28;
constexpr std::uint32_t VK_APPS = 0x5D;
// Function keys are numbered without gaps, so F6 is 0x70 + 5 = 0x75.
constexpr std::uint32_t VK_F1 = 0x70;
constexpr std::uint32_t VK_F6 = 0x75;
constexpr std::uint32_t VK_F7 = 0x76;
constexpr std::uint32_t VK_F11 = 0x7A;
constexpr std::uint32_t VK_F12 = 0x7B;
constexpr std::uint32_t VK_NUMLOCK = 0x90;
// The default evdev table gives this first button code to KEY_PROG1 and counts up from there.
constexpr std::uint32_t VK_APP1 = 0xC1;  // hardware buttons 0xC1..0xCF

// Single bits, to be combined with OR. They fill the low half of WM_HOTKEY's lParam with the key
// code above them: Ctrl+F6 is 0x2 | 0x75 << 16 = 0x00750002. A new modifier must therefore stay
// below 0x10000.
constexpr std::uint32_t MOD_ALT = 0x1;
constexpr std::uint32_t MOD_CONTROL = 0x2;
constexpr std::uint32_t MOD_SHIFT = 0x4;
constexpr std::uint32_t MOD_WIN = 0x8;
constexpr std::uint32_t MOD_KEYUP = 0x1000;

// Flags for keybdEvent; without KEYEVENTF_KEYUP the event is a press.
constexpr std::uint32_t KEYEVENTF_KEYUP = 0x2;
constexpr std::uint32_t KEYEVENTF_SILENT = 0x4;

// PostKeybdMessage key-state flags.
constexpr std::uint32_t KeyStateDownFlag = 0x80;       // the key goes down
constexpr std::uint32_t KeyStateUpFlag = 0x00020000;    // down flag clear: the key is released

// Bits for mouseEvent, also combined with OR: 0x8001 is a move to an absolute position, where dx
// 32768 is about the middle of the screen.
constexpr std::uint32_t MOUSEEVENTF_MOVE = 0x0001;
constexpr std::uint32_t MOUSEEVENTF_LEFTDOWN = 0x0002;
constexpr std::uint32_t MOUSEEVENTF_LEFTUP = 0x0004;
constexpr std::uint32_t MOUSEEVENTF_ABSOLUTE = 0x8000;

}  // namespace plat
