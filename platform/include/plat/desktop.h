// Foreground, focus, stacking order, geometry and ownership of windows, whoever created them,
// and the screen.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "plat/types.h"

namespace plat {

// _NET_ACTIVE_WINDOW when a window manager provides it, else the top-level window that holds
// the input focus.
Window getForegroundWindow();
// A window that a running window manager manages is activated through it (EWMH request);
// any other window is raised and focused directly.
bool setForegroundWindow(Window window);
bool setFocus(Window window);

// Top-level windows, top of the stacking order first.
std::vector<Window> enumWindows();
// GW_CHILD, GW_HWNDNEXT (next lower sibling), GW_HWNDPREV (next higher sibling).
Window getWindow(Window window, int relation);
Window getParent(Window window);

// Class name and title; empty when the window does not exist. Cut to maxChars characters.
std::u16string getClassName(Window window, std::size_t maxChars = 259);
std::u16string getWindowText(Window window, std::size_t maxChars = 259);
bool setWindowText(Window window, std::u16string_view title);

// Screen coordinates. False when the window does not exist.
bool getWindowRect(Window window, Rect& rect);
bool moveWindow(Window window, int x, int y, int width, int height, bool repaint);
bool showWindow(Window window, int command);
// GWL_STYLE: WS_VISIBLE from the map state, WS_CHILD for child windows, WS_POPUP for
// override-redirect and transient windows, WS_BORDER when the window has a border.
// GWL_EXSTYLE: WS_EX_TOOLWINDOW for a window the desktop keeps for itself (its desktop, a
// dock or panel, a menu, tooltip, splash or notification: _NET_WM_WINDOW_TYPE on X11; on
// Wayland the toplevels a shell keeps for itself, where the compositor tells them).
std::uint32_t getWindowLong(Window window, int index);
bool isWindow(Window window);

// Process id of a window's owner (_NET_WM_PID), 0 when unknown.
std::uint32_t getWindowThreadProcessId(Window window);
// Program path of a process (/proc/PID/exe) as UTF-16; empty when unknown.
std::u16string getModuleFileName(std::uint32_t processId);

// SM_CXSCREEN, SM_CYSCREEN.
int getSystemMetrics(int index);

// Hides or shows the device shell's task bar ("HHTaskBar") and input-panel button for a
// full-screen window. False when there is no shell window.
bool shFullScreen(Window window, std::uint32_t flags);

// Desktops with a window manager, which owns full screen and showing the desktop.

// True while an EWMH window manager runs (its check window is alive).
bool windowManagerRuns();
// Asks the window manager to put a managed window into full screen or out of it
// (_NET_WM_STATE_FULLSCREEN). False without a window manager or when the window is not its.
bool setFullScreenState(Window window, bool fullScreen);
// True when the window's _NET_WM_STATE holds full screen.
bool isFullScreenState(Window window);
// Asks the window manager to show the desktop, or to end showing it when it does
// (_NET_SHOWING_DESKTOP). False without a window manager.
bool toggleShowingDesktop();

}  // namespace plat
