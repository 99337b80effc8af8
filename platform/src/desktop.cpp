// Foreground, focus, stacking, geometry and ownership of any window, and the screen: each
// operation goes to the session's backend (session.h).
#include "plat/desktop.h"

#include "session.h"
#include "x11/backend.h"

namespace plat {

Window getForegroundWindow() { return x11::getForegroundWindow(); }
bool setForegroundWindow(Window window) { return x11::setForegroundWindow(window); }
bool setFocus(Window window) { return x11::setFocus(window); }
std::vector<Window> enumWindows() { return x11::enumWindows(); }
Window getWindow(Window window, int relation) { return x11::getWindow(window, relation); }
Window getParent(Window window) { return x11::getParent(window); }
std::u16string getClassName(Window window, std::size_t maxChars) {
    return x11::getClassName(window, maxChars);
}
std::u16string getWindowText(Window window, std::size_t maxChars) {
    return x11::getWindowText(window, maxChars);
}
bool setWindowText(Window window, std::u16string_view title) {
    return x11::setWindowText(window, title);
}
bool getWindowRect(Window window, Rect& rect) { return x11::getWindowRect(window, rect); }
bool moveWindow(Window window, int x, int y, int width, int height, bool repaint) {
    return x11::moveWindow(window, x, y, width, height, repaint);
}
bool showWindow(Window window, int command) { return x11::showWindow(window, command); }
std::uint32_t getWindowLong(Window window, int index) { return x11::getWindowLong(window, index); }
bool isWindow(Window window) { return x11::isWindow(window); }
std::uint32_t getWindowThreadProcessId(Window window) {
    return x11::getWindowThreadProcessId(window);
}
std::u16string getModuleFileName(std::uint32_t processId) {
    return x11::getModuleFileName(processId);
}
int getSystemMetrics(int index) { return x11::getSystemMetrics(index); }
bool shFullScreen(Window window, std::uint32_t flags) { return x11::shFullScreen(window, flags); }
bool windowManagerRuns() { return x11::windowManagerRuns(); }
bool setFullScreenState(Window window, bool fullScreen) {
    return x11::setFullScreenState(window, fullScreen);
}
bool isFullScreenState(Window window) { return x11::isFullScreenState(window); }
bool toggleShowingDesktop() { return x11::toggleShowingDesktop(); }

}  // namespace plat
