// Windows, classes, messages, timers and the message loop: each operation goes to the
// session's backend (session.h).
#include "plat/window.h"

#include "plat/messages.h"
#include "session.h"
#include "wayland/backend.h"
#include "x11/backend.h"

namespace plat {

// The backend is chosen anew at each call, here and in the functions below. The answer of
// onWayland() must therefore stay the same while any class, window or timer exists, or a handle
// made by one backend would reach the other.
bool registerClass(std::u16string_view className, WndProc proc) {
    return onWayland() ? wayland::registerClass(className, proc)
                       : x11::registerClass(className, proc);
}
bool unregisterClass(std::u16string_view className) {
    return onWayland() ? wayland::unregisterClass(className) : x11::unregisterClass(className);
}
Window createWindow(std::u16string_view className, std::u16string_view title,
                    std::uint32_t style, int x, int y, int width, int height, Window parent) {
    return onWayland() ? wayland::createWindow(className, title, style, x, y, width, height, parent)
                : x11::createWindow(className, title, style, x, y, width, height, parent);
}
bool destroyWindow(Window window) {
    return onWayland() ? wayland::destroyWindow(window) : x11::destroyWindow(window);
}
Window adoptWindow(Window window, std::u16string_view className, std::u16string_view title,
                   WndProc proc) {
    return onWayland() ? wayland::adoptWindow(window, className, title, proc)
                : x11::adoptWindow(window, className, title, proc);
}
Window findWindow(std::u16string_view className, std::u16string_view title) {
    return onWayland() ? wayland::findWindow(className, title) : x11::findWindow(className, title);
}
Window findWindowByClass(std::u16string_view className) {
    return onWayland() ? wayland::findWindowByClass(className) : x11::findWindowByClass(className);
}
bool postMessage(Window window, std::uint32_t message, WParam wParam, LParam lParam) {
    return onWayland() ? wayland::postMessage(window, message, wParam, lParam)
                : x11::postMessage(window, message, wParam, lParam);
}
// For a window of this process the procedure runs at once on the calling thread, ahead of messages
// already queued, and its result is returned. Any other window has no procedure here, so the
// message is only posted. The 0 returned then says nothing about whether it was delivered or
// handled.
LResult sendMessage(Window window, std::uint32_t message, WParam wParam, LParam lParam) {
    WndProc proc = onWayland() ? wayland::windowProc(window) : x11::windowProc(window);
    if (proc) return proc(window, message, wParam, lParam);
    postMessage(window, message, wParam, lParam);
    return 0;
}
// Both branches return void, which is what allows the conditional expression to stand as a
// statement.
void postQuitMessage(int exitCode) {
    onWayland() ? wayland::postQuitMessage(exitCode) : x11::postQuitMessage(exitCode);
}
// Blocks until there is a message and returns false for WM_QUIT, so a caller can loop on the
// result. When false is returned, msg still holds the WM_QUIT message.
bool getMessage(Message& msg) {
    for (;;) {
        // Peeking comes before waiting, so messages already queued are handed out without
        // sleeping. A wait that returns true promises only that something may have arrived; if the
        // next peek finds nothing, the loop waits again.
        if (peekMessage(msg)) return msg.message != WM_QUIT;
        if (!(onWayland() ? wayland::waitForMessage() : x11::waitForMessage())) {
            // Nothing queued and nothing that could ever come: end the loop.
            msg = {kNoWindow, WM_QUIT, 0, 0};
            return false;
        }
    }
}
bool peekMessage(Message& msg) {
    return onWayland() ? wayland::peekMessage(msg) : x11::peekMessage(msg);
}
void translateMessage(const Message&) {
    // Key messages reach the system's windows as WM_HOTKEY only; there is nothing to turn
    // into characters.
}
LResult dispatchMessage(const Message& msg) {
    return onWayland() ? wayland::dispatchMessage(msg) : x11::dispatchMessage(msg);
}
// WM_CLOSE is the one message with a default action; the rest are ignored and give 0. A window
// procedure that wants to keep its window open on WM_CLOSE must handle that message itself instead
// of passing it on here.
LResult defWindowProc(Window window, std::uint32_t message, WParam, LParam) {
    if (message == WM_CLOSE) destroyWindow(window);
    return 0;
}
std::uint32_t setTimer(Window window, std::uint32_t id, std::uint32_t elapseMs) {
    return onWayland() ? wayland::setTimer(window, id, elapseMs)
                       : x11::setTimer(window, id, elapseMs);
}
bool killTimer(Window window, std::uint32_t id) {
    return onWayland() ? wayland::killTimer(window, id) : x11::killTimer(window, id);
}
int connectionFd() { return onWayland() ? wayland::connectionFd() : x11::connectionFd(); }
bool pumpMessages() { return onWayland() ? wayland::pumpMessages() : x11::pumpMessages(); }
int nextTimerMs() { return onWayland() ? wayland::nextTimerMs() : x11::nextTimerMs(); }
bool hasDisplay() { return onWayland() ? wayland::hasDisplay() : x11::hasDisplay(); }
std::string displayServerProblem() {
    return onWayland() ? wayland::displayServerProblem() : x11::displayServerProblem();
}

}  // namespace plat
