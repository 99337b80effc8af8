// Windows, classes, messages, timers and the message loop: each operation goes to the
// session's backend (session.h).
#include "plat/window.h"

#include "session.h"
#include "x11/backend.h"

namespace plat {

bool registerClass(std::u16string_view className, WndProc proc) {
    return x11::registerClass(className, proc);
}
bool unregisterClass(std::u16string_view className) { return x11::unregisterClass(className); }
Window createWindow(std::u16string_view className, std::u16string_view title,
                    std::uint32_t style, int x, int y, int width, int height, Window parent) {
    return x11::createWindow(className, title, style, x, y, width, height, parent);
}
bool destroyWindow(Window window) { return x11::destroyWindow(window); }
bool adoptWindow(Window window, std::u16string_view className, std::u16string_view title,
                 WndProc proc) {
    return x11::adoptWindow(window, className, title, proc);
}
Window findWindow(std::u16string_view className, std::u16string_view title) {
    return x11::findWindow(className, title);
}
Window findWindowByClass(std::u16string_view className) {
    return x11::findWindowByClass(className);
}
bool postMessage(Window window, std::uint32_t message, WParam wParam, LParam lParam) {
    return x11::postMessage(window, message, wParam, lParam);
}
LResult sendMessage(Window window, std::uint32_t message, WParam wParam, LParam lParam) {
    return x11::sendMessage(window, message, wParam, lParam);
}
void postQuitMessage(int exitCode) { x11::postQuitMessage(exitCode); }
bool getMessage(Message& msg) { return x11::getMessage(msg); }
bool peekMessage(Message& msg) { return x11::peekMessage(msg); }
void translateMessage(const Message&) {
    // Key messages reach the system's windows as WM_HOTKEY only; there is nothing to turn
    // into characters.
}
LResult dispatchMessage(const Message& msg) { return x11::dispatchMessage(msg); }
LResult defWindowProc(Window window, std::uint32_t message, WParam wParam, LParam lParam) {
    return x11::defWindowProc(window, message, wParam, lParam);
}
std::uint32_t setTimer(Window window, std::uint32_t id, std::uint32_t elapseMs) {
    return x11::setTimer(window, id, elapseMs);
}
bool killTimer(Window window, std::uint32_t id) { return x11::killTimer(window, id); }
int connectionFd() { return x11::connectionFd(); }
void pumpMessages() { x11::pumpMessages(); }
int nextTimerMs() { return x11::nextTimerMs(); }
bool hasDisplay() { return x11::hasDisplay(); }

}  // namespace plat
