// Internal: the Wayland backend's operations of plat/desktop.h, over the process's compositor
// connection (process_connection.h). Foreign windows are the toplevels its window source lists
// (compositor.h), with the ids 0x40000000 + ToplevelId; the compositor
// owns focus, stacking, placement and full screen, so what a client cannot ask it fails:
//   getForegroundWindow  the activated toplevel (kNoWindow without the toplevel list)
//   enumWindows          most recently activated first, then never activated ones, newest first
//   getClassName/Text    app_id / title, cut to maxChars
//   setForegroundWindow, setFocus   activate (the compositor decides)
//   set/isFullScreenState           full screen on / off, the toplevel's state
//   getWindow            siblings in the order of enumWindows; no children
//   getParent            kNoWindow: every toplevel is a top-level window
//   getWindowLong        GWL_STYLE: WS_VISIBLE unless minimized
//   getWindowRect, moveWindow, showWindow   false: no client may ask that
//   windowManagerRuns    true while connected: the compositor owns focus and full screen
//   toggleShowingDesktop the window source's show desktop, the other way from its last
//                        report; false where it has none (wlroots: that is the shell's)
//   shFullScreen         false: there is no device shell
//   getSystemMetrics     the first output's size in the compositor's units
//   getWindowThreadProcessId   see program_paths.h
// Our own windows (own_windows.h) answer isWindow, getClassName, getWindowText,
// setWindowText (their own process only), getParent, getWindowThreadProcessId, GW_CHILD
// (children in this process) and GWL_STYLE (WS_CHILD); setForegroundWindow and setFocus bring
// forward what shows one: on sway a window of its owner process (focused through sway's IPC,
// which tells two copies of a program apart), else the toplevel of that process, else the one
// toplevel with its title (a second keyWarden brings the first forward this way).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/types.h"
#include "toplevels.h"

namespace plat::wayland {

// Ids of foreign windows.
inline constexpr Window kForeignWindowBase = 0x40000000;
Window foreignWindow(ToplevelId id);  // kNoWindow for an id that has no window id
ToplevelId toplevelOfWindow(Window window);  // 0 when window is no foreign window id
bool isForeignWindow(Window window);

// For the window operations (window.h): the toplevel of that app_id and title (any title
// when title is null), most recently activated first; kNoWindow when none.
Window findForeignWindow(std::u16string_view className, const std::u16string_view* title);
// WM_CLOSE to a toplevel: the compositor asks its client to close it.
bool closeForeignWindow(Window window);

Window getForegroundWindow();
bool setForegroundWindow(Window window);
bool setFocus(Window window);
std::vector<Window> enumWindows();
Window getWindow(Window window, int relation);
Window getParent(Window window);
std::u16string getClassName(Window window, std::size_t maxChars);
std::u16string getWindowText(Window window, std::size_t maxChars);
bool setWindowText(Window window, std::u16string_view title);
bool getWindowRect(Window window, Rect& rect);
bool moveWindow(Window window, int x, int y, int width, int height, bool repaint);
bool showWindow(Window window, int command);
std::uint32_t getWindowLong(Window window, int index);
bool isWindow(Window window);
std::uint32_t getWindowThreadProcessId(Window window);
std::u16string getModuleFileName(std::uint32_t processId);
int getSystemMetrics(int index);
bool shFullScreen(Window window, std::uint32_t flags);
bool windowManagerRuns();
bool setFullScreenState(Window window, bool fullScreen);
bool isFullScreenState(Window window);
bool toggleShowingDesktop();

}  // namespace plat::wayland
