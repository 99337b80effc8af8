// Foreground, focus, stacking, geometry and ownership of any window, and the screen: each
// operation goes to the session's backend (session.h).
#include "plat/desktop.h"

#include "session.h"
#include "wayland/desktop.h"
#include "x11/backend.h"

namespace plat {

// The backend is chosen anew on each call and nothing is remembered here. A Window is meaningful
// only to the backend that gave it, so onWayland() has to keep its answer for as long as handles
// are in use.
Window getForegroundWindow() {
    return onWayland() ? wayland::getForegroundWindow() : x11::getForegroundWindow();
}
// The backend's result is returned as it is; a refusal is not retried through the other backend.
bool setForegroundWindow(Window window) {
    return onWayland() ? wayland::setForegroundWindow(window) : x11::setForegroundWindow(window);
}
bool setFocus(Window window) {
    return onWayland() ? wayland::setFocus(window) : x11::setFocus(window);
}
// The order and choice of windows are the backend's; nothing is sorted or filtered here.
std::vector<Window> enumWindows() {
    return onWayland() ? wayland::enumWindows() : x11::enumWindows();
}
// relation is passed on unread, so both backends must give its values the same meaning.
Window getWindow(Window window, int relation) {
    return onWayland() ? wayland::getWindow(window, relation) : x11::getWindow(window, relation);
}
Window getParent(Window window) {
    return onWayland() ? wayland::getParent(window) : x11::getParent(window);
}
// maxChars is applied by the backend, not here, so both must count it in the same unit.
std::u16string getClassName(Window window, std::size_t maxChars) {
    return onWayland() ? wayland::getClassName(window, maxChars)
                       : x11::getClassName(window, maxChars);
}
std::u16string getWindowText(Window window, std::size_t maxChars) {
    return onWayland() ? wayland::getWindowText(window, maxChars)
                       : x11::getWindowText(window, maxChars);
}
// title is a view: it need not end in a NUL, and its text must stay alive until the call returns.
bool setWindowText(Window window, std::u16string_view title) {
    return onWayland() ? wayland::setWindowText(window, title) : x11::setWindowText(window, title);
}
// rect is not cleared here, so after false it holds whatever the backend left in it.
bool getWindowRect(Window window, Rect& rect) {
    return onWayland() ? wayland::getWindowRect(window, rect) : x11::getWindowRect(window, rect);
}
// The last two numbers are a size, not the opposite corner.
bool moveWindow(Window window, int x, int y, int width, int height, bool repaint) {
    return onWayland() ? wayland::moveWindow(window, x, y, width, height, repaint)
                       : x11::moveWindow(window, x, y, width, height, repaint);
}
bool showWindow(Window window, int command) {
    return onWayland() ? wayland::showWindow(window, command) : x11::showWindow(window, command);
}
std::uint32_t getWindowLong(Window window, int index) {
    return onWayland() ? wayland::getWindowLong(window, index) : x11::getWindowLong(window, index);
}
bool isWindow(Window window) {
    return onWayland() ? wayland::isWindow(window) : x11::isWindow(window);
}
std::uint32_t getWindowThreadProcessId(Window window) {
    return onWayland() ? wayland::getWindowThreadProcessId(window)
                       : x11::getWindowThreadProcessId(window);
}
// Takes a process id, not a Window; getWindowThreadProcessId gives the one for a window.
std::u16string getModuleFileName(std::uint32_t processId) {
    return onWayland() ? wayland::getModuleFileName(processId) : x11::getModuleFileName(processId);
}
int getSystemMetrics(int index) {
    return onWayland() ? wayland::getSystemMetrics(index) : x11::getSystemMetrics(index);
}
bool shFullScreen(Window window, std::uint32_t flags) {
    return onWayland() ? wayland::shFullScreen(window, flags) : x11::shFullScreen(window, flags);
}
bool windowManagerRuns() {
    return onWayland() ? wayland::windowManagerRuns() : x11::windowManagerRuns();
}
// Separate from shFullScreen, which takes flags: here the wanted state is given outright, and
// isFullScreenState asks for it.
bool setFullScreenState(Window window, bool fullScreen) {
    return onWayland() ? wayland::setFullScreenState(window, fullScreen)
                       : x11::setFullScreenState(window, fullScreen);
}
bool isFullScreenState(Window window) {
    return onWayland() ? wayland::isFullScreenState(window) : x11::isFullScreenState(window);
}
bool toggleShowingDesktop() {
    return onWayland() ? wayland::toggleShowingDesktop() : x11::toggleShowingDesktop();
}

}  // namespace plat
