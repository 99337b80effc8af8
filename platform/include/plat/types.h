// Basic types shared by every platform operation: window ids, messages, rectangles, time.
#pragma once
#include <cstdint>

namespace plat {

// Opaque window id; 0 means "none". On X11 it is the X window id.
using Window = std::uint32_t;
constexpr Window kNoWindow = 0;
// PostKeybdMessage's "window -1": the window that has the keyboard focus.
constexpr Window kFocusWindow = 0xFFFFFFFFu;

using WParam = std::uint32_t;
using LParam = std::uint32_t;
using LResult = std::int32_t;

struct Message {
    Window window = kNoWindow;
    std::uint32_t message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
};

struct Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
};

// Window procedure of a registered class; plain function, no captures.
using WndProc = LResult (*)(Window window, std::uint32_t message, WParam wParam, LParam lParam);

}  // namespace plat
