// Window message numbers, window styles and show commands the system uses, with the
// handheld's values.
#pragma once
#include <cstdint>

namespace plat {

constexpr std::uint32_t WM_CREATE = 1;
constexpr std::uint32_t WM_DESTROY = 2;
constexpr std::uint32_t WM_PAINT = 15;
constexpr std::uint32_t WM_CLOSE = 16;
constexpr std::uint32_t WM_QUIT = 18;
constexpr std::uint32_t WM_KEYDOWN = 0x100;
constexpr std::uint32_t WM_KEYUP = 0x101;
constexpr std::uint32_t WM_COMMAND = 0x111;
constexpr std::uint32_t WM_TIMER = 275;
constexpr std::uint32_t WM_HOTKEY = 786;
constexpr std::uint32_t WM_HIBERNATE = 1023;
constexpr std::uint32_t WM_USER = 1024;

constexpr std::uint32_t WS_CHILD = 0x40000000;
constexpr std::uint32_t WS_POPUP = 0x80000000;
constexpr std::uint32_t WS_VISIBLE = 0x10000000;
constexpr std::uint32_t WS_BORDER = 0x00800000;

constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;

// Not an application of its own: the desktop's own windows (see getWindowLong).
constexpr std::uint32_t WS_EX_TOOLWINDOW = 0x00000080;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

constexpr int GW_HWNDNEXT = 2;
constexpr int GW_HWNDPREV = 3;
constexpr int GW_CHILD = 5;

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

// SHFullScreen flags.
constexpr std::uint32_t SHFS_SHOWTASKBAR = 0x1;
constexpr std::uint32_t SHFS_HIDETASKBAR = 0x2;
constexpr std::uint32_t SHFS_SHOWSIPBUTTON = 0x4;
constexpr std::uint32_t SHFS_HIDESIPBUTTON = 0x8;

// Message box flags.
constexpr std::uint32_t MB_OK = 0x0;
constexpr std::uint32_t MB_YESNO = 0x4;
constexpr std::uint32_t MB_ICONHAND = 0x10;
constexpr std::uint32_t MB_ICONQUESTION = 0x20;
constexpr std::uint32_t MB_SETFOREGROUND = 0x10000;
constexpr int IDOK = 1;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

}  // namespace plat
