// Internal: the Wayland backend's operations, one for each session-dependent operation of
// the public headers; the public operations (window.cpp, desktop.cpp, display.cpp beside this
// folder) call these in a Wayland session. Their meanings are those of the public headers.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/types.h"

namespace plat::wayland {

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

// plat/input.h: the scan code is the evdev code of the vk's key in the user's layout
// (keyboard.h), as the compositor's keyboards have it.
std::uint32_t mapVirtualKey(std::uint32_t code, std::uint32_t mapType);

}  // namespace plat::wayland
