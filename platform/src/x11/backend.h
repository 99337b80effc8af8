// Internal: the X11 backend's operations, one for each session-dependent operation of
// plat/window.h, plat/desktop.h, plat/display.h and the key state of plat/input.h. The public
// operations (window.cpp, desktop.cpp, display.cpp, input.cpp beside this folder) call these
// in an X11 session; their meanings are those of the public headers.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "capability.h"
#include "plat/types.h"

namespace plat::x11 {

// plat/window.h
bool registerClass(std::u16string_view className, WndProc proc);
bool unregisterClass(std::u16string_view className);
Window createWindow(std::u16string_view className, std::u16string_view title,
                    std::uint32_t style, int x, int y, int width, int height, Window parent);
bool destroyWindow(Window window);
Window adoptWindow(Window window, std::u16string_view className, std::u16string_view title,
                   WndProc proc);
Window findWindow(std::u16string_view className, std::u16string_view title);
Window findWindowByClass(std::u16string_view className);
bool postMessage(Window window, std::uint32_t message, WParam wParam, LParam lParam);
void postQuitMessage(int exitCode);
bool peekMessage(Message& msg);
// Sleeps until something may have arrived; false when nothing ever can.
bool waitForMessage();
// The procedure of a window of this process; null for any other window.
WndProc windowProc(Window window);
LResult dispatchMessage(const Message& msg);
std::uint32_t setTimer(Window window, std::uint32_t id, std::uint32_t elapseMs);
bool killTimer(Window window, std::uint32_t id);
int connectionFd();
bool pumpMessages();
int nextTimerMs();
bool hasDisplay();
std::string displayServerProblem();

// plat/desktop.h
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

// plat/display.h
bool queryDisplayOrientation(std::uint32_t& orientation);
bool setDisplayOrientation(std::uint32_t orientation);
bool displayPowerSupported();
bool getDisplayPowerOn(bool& on);
bool setDisplayPowerOn(bool on);

// plat/input.h: what X itself knows of the keys (the device host's evdev keys aside).
std::uint32_t mapVirtualKey(std::uint32_t code, std::uint32_t mapType);
bool keyDown(std::uint32_t vk);

// The session check's rows (capabilities.cpp) and the window manager's name for people
// (empty where none runs).
std::vector<CapabilityState> sessionCapabilities();
std::string windowManagerName();

}  // namespace plat::x11
