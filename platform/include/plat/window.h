// Windows, window classes, posted messages, timers and the message loop, on X11.
// A platform window is an X window carrying its class name and title; posted messages travel
// as X client messages, so windows of different processes reach each other.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "plat/types.h"

namespace plat {

bool registerClass(std::u16string_view className, WndProc proc);
bool unregisterClass(std::u16string_view className);

// Creates a top-level window (parent 0) or a child. Shown (mapped) only with WS_VISIBLE.
// Runs WM_CREATE through the class procedure before returning. kNoWindow on failure
// (unknown class, no X display).
Window createWindow(std::u16string_view className, std::u16string_view title,
                    std::uint32_t style, int x, int y, int width, int height, Window parent);
// Sends WM_DESTROY to the procedure, then destroys the X window. Own windows only.
bool destroyWindow(Window window);

// Makes a window of this process that another toolkit made (a Qt top-level; window is its
// native id) a platform window of the class, so that findWindow finds it and posted messages
// reach proc. Returns the platform window it is known as from now on: on X11 the same X
// window; in a Wayland session, where the toolkit's id names nothing, a new id of our own.
// kNoWindow on failure.
Window adoptWindow(Window window, std::u16string_view className, std::u16string_view title,
                   WndProc proc);

// Exact match of class and title among top-level windows; an empty title matches only an
// empty title.
Window findWindow(std::u16string_view className, std::u16string_view title);
// Class only, any title (FindWindow with no title).
Window findWindowByClass(std::u16string_view className);

// Posts to any window. Foreign (non-platform) X windows get WM_CLOSE as WM_DELETE_WINDOW,
// WM_KEYDOWN/WM_KEYUP and WM_HOTKEY as key events; other messages to them are dropped.
bool postMessage(Window window, std::uint32_t message, WParam wParam, LParam lParam);
// Within the process: calls the window procedure and returns its result. Otherwise: a post,
// result 0.
LResult sendMessage(Window window, std::uint32_t message, WParam wParam, LParam lParam);
void postQuitMessage(int exitCode);

// Blocks until a message is there. False for WM_QUIT (msg.wParam = exit code).
bool getMessage(Message& msg);
// Non-blocking variant: false when nothing is waiting.
bool peekMessage(Message& msg);
void translateMessage(const Message& msg);
LResult dispatchMessage(const Message& msg);
// Default processing: WM_CLOSE destroys the window; everything else returns 0.
LResult defWindowProc(Window window, std::uint32_t message, WParam wParam, LParam lParam);

// WM_TIMER with wParam = id every elapse ms until killed; returns id (0 on failure).
std::uint32_t setTimer(Window window, std::uint32_t id, std::uint32_t elapseMs);
bool killTimer(Window window, std::uint32_t id);

// Integration with another event loop (keyWarden's Qt loop): watch this descriptor for
// reading and call pumpMessages when it is readable and when nextTimerMs (-1 none) comes; it
// dispatches every waiting message and due timer. Nothing else needs watching: the
// descriptor also announces posts from other threads and messages a call read ahead.
// pumpMessages returns false once the session ends (SIGTERM or SIGHUP, as at logout): the
// other loop should then end, so the program ends through its own shutdown.
int connectionFd();
bool pumpMessages();
int nextTimerMs();

// True when the session answers: an X display could be opened (in a Wayland session the
// compositor or the device host answers).
bool hasDisplay();
// Why this process's display server (the X server, or the Wayland compositor) does not
// answer, as one line naming what was looked for; empty when it answers.
std::string displayServerProblem();

}  // namespace plat
