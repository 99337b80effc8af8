// The test double's desktop: foreground, focus, stacking order, geometry and ownership of the
// fake windows, and the screen size.
#include <algorithm>

#include "fake_state.h"
#include "plat/desktop.h"
#include "plat/desktop_services.h"
#include "plat/messages.h"

namespace plat {

using fake::detail::FakeWindow;
using fake::detail::findFake;
using fake::detail::record;
using fake::detail::state;

namespace {

// Answers the desktop queries from the shared state and applies the desktop changes to it. A
// window id is looked up with findFake, and an unknown one gives false, kNoWindow, zero or an
// empty string instead of an error. Where a call is recorded, that comes before the lookup, so a
// test also sees attempts that fail, and a fault armed with throwOn strikes before anything has
// changed. Stacking order covers top-level windows; children are found through their parent field.
void raise(Window window) {
    auto& order = state().stacking;
    auto it = std::find(order.begin(), order.end(), window);
    // A child window is not in the stacking list, so activating one leaves the order as it was.
    if (it == order.end()) return;
    order.erase(it);
    order.insert(order.begin(), window);
}

// The window's siblings, top (or first) first.
std::vector<Window> siblings(const FakeWindow& w) {
    if (w.parent == kNoWindow) return state().stacking;
    std::vector<Window> out;
    // The map runs by ascending id, so children come out oldest first, and the window itself is
    // among them.
    for (const auto& [id, other] : state().windows)
        if (other.parent == w.parent) out.push_back(id);
    return out;
}

}  // namespace

Window getForegroundWindow() {
    auto& script = state().foregroundScript;
    // Script steps are applied lazily, when the foreground is read. With A due at 100 and B at
    // 200, a first read at 250 consumes both and returns B. A consumed step is gone, so a later
    // setForegroundWindow holds until the next step falls due.
    while (!script.empty() && script.front().atMs <= state().nowMs) {
        state().foreground = script.front().window;
        script.pop_front();
    }
    return state().foreground;
}

bool setForegroundWindow(Window window) {
    record("setForegroundWindow", {window});
    if (!findFake(window)) return false;
    state().foreground = window;
    raise(window);
    return true;
}

bool setFocus(Window window) {
    record("setFocus", {window});
    return findFake(window) != nullptr;
}

std::vector<Window> enumWindows() { return state().stacking; }

Window getWindow(Window window, int relation) {
    const FakeWindow* w = findFake(window);
    if (!w) return kNoWindow;
    if (relation == GW_CHILD) {
        // The child with the lowest id, which is the one added first.
        for (const auto& [id, other] : state().windows)
            if (other.parent == window) return id;
        return kNoWindow;
    }
    std::vector<Window> list = siblings(*w);
    auto it = std::find(list.begin(), list.end(), window);
    // The window is in its own list, as each top-level window is kept in the stacking order until
    // it is destroyed, so the iterator is never end() here. The last entry has no next and the
    // first no previous.
    if (relation == GW_HWNDNEXT) return it + 1 < list.end() ? *(it + 1) : kNoWindow;
    if (relation == GW_HWNDPREV) return it != list.begin() ? *(it - 1) : kNoWindow;
    return kNoWindow;
}

Window getParent(Window window) {
    const FakeWindow* w = findFake(window);
    return w ? w->parent : kNoWindow;
}

std::u16string getClassName(Window window, std::size_t maxChars) {
    const FakeWindow* w = findFake(window);
    return w ? w->className.substr(0, maxChars) : std::u16string();
}

std::u16string getWindowText(Window window, std::size_t maxChars) {
    const FakeWindow* w = findFake(window);
    return w ? w->title.substr(0, maxChars) : std::u16string();
}

bool setWindowText(Window window, std::u16string_view title) {
    FakeWindow* w = findFake(window);
    if (!w) return false;
    w->title = title;
    return true;
}

bool getWindowRect(Window window, Rect& rect) {
    const FakeWindow* w = findFake(window);
    if (!w) return false;
    rect = w->rect;
    return true;
}

bool moveWindow(Window window, int x, int y, int width, int height, bool repaint) {
    record("moveWindow", {window, x, y, width, height, repaint});
    FakeWindow* w = findFake(window);
    if (!w) return false;
    // Rect holds edges, not a size: x 10, y 20, width 100, height 50 is stored as 10, 20, 110, 70.
    w->rect = Rect{x, y, x + width, y + height};
    return true;
}

bool showWindow(Window window, int command) {
    record("showWindow", {window, command});
    FakeWindow* w = findFake(window);
    if (!w) return false;
    // Read before the change, because the result tells whether the window was visible earlier, not
    // whether the call worked.
    bool wasVisible = (w->style & WS_VISIBLE) != 0;
    if (command == SW_HIDE)
        w->style &= ~WS_VISIBLE;
    else
        w->style |= WS_VISIBLE;
    return wasVisible;
}

std::uint32_t getWindowLong(Window window, int index) {
    const FakeWindow* w = findFake(window);
    // Only the style is kept; another index reads as 0, just as an unknown window does.
    return w && index == GWL_STYLE ? w->style : 0;
}

bool isWindow(Window window) { return findFake(window) != nullptr; }

std::uint32_t getWindowThreadProcessId(Window window) {
    const FakeWindow* w = findFake(window);
    return w ? w->processId : 0;
}

std::u16string getModuleFileName(std::uint32_t processId) {
    auto it = state().processPaths.find(processId);
    return it == state().processPaths.end() ? std::u16string() : it->second;
}

int getSystemMetrics(int index) {
    if (index == SM_CXSCREEN) return state().screenWidth;
    if (index == SM_CYSCREEN) return state().screenHeight;
    return 0;
}

bool shFullScreen(Window window, std::uint32_t flags) {
    record("shFullScreen", {window, flags});
    // Succeeds only when the test has put a window of this class on the desktop; the flags are
    // recorded but have no effect.
    for (const auto& [id, w] : state().windows)
        if (w.className == u"HHTaskBar") return true;
    return false;
}

bool windowManagerRuns() { return state().windowManager; }

bool setFullScreenState(Window window, bool fullScreen) {
    record("setFullScreenState", {window, fullScreen});
    if (!state().windowManager || !findFake(window)) return false;
    auto& list = state().fullScreen;
    // Taken out first in both cases, so asking twice for full screen leaves one entry, and a
    // single request to leave it is enough.
    list.erase(std::remove(list.begin(), list.end(), window), list.end());
    if (fullScreen) list.push_back(window);
    return true;
}

bool isFullScreenState(Window window) {
    const auto& list = state().fullScreen;
    return std::find(list.begin(), list.end(), window) != list.end();
}

bool toggleShowingDesktop() {
    record("toggleShowingDesktop", {});
    if (!state().windowManager) return false;
    state().showingDesktop = !state().showingDesktop;
    return true;
}

// Nothing on the double's desktop serves these: the callers' fall-backs are what tests see.
bool desktopServiceAvailable(DesktopService) { return false; }

bool performDesktopService(DesktopService service) {
    // The attempt is recorded although it fails, so a test can check that the service was tried
    // before the fall-back.
    record("performDesktopService", {static_cast<std::int64_t>(service)});
    return false;
}

bool openApplicationMenu() {
    record("openApplicationMenu", {});
    return false;
}

bool applicationMenuAvailable() { return false; }

}  // namespace plat
