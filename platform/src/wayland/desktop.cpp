/*
 * Implements Windows-style window queries and commands on top of the compositor's toplevel table.
 * Where own windows are supported, a call first tests the handle with isOwnWindowId and answers
 * from the own-window functions. Other handles go through toplevelOf, which services the
 * connection and looks the id up in its table. Foreign handles are plain arithmetic on ToplevelId,
 * so nothing is stored per handle and a closed window shows only as a failed lookup.
 */
#include "desktop.h"

#include <algorithm>

#include "desktop_common.h"
#include "own_windows.h"
#include "plat/messages.h"
#include "plat/text.h"
#include "process_connection.h"
#include "program_paths.h"

namespace plat::wayland {

namespace {

// The connection with what the compositor sent so far handled: queries answer from the
// table without a round trip.
Connection* current() {
    // Service first, then fetch: the pointer then reflects what servicing left behind. It can be
    // null, which callers test before they use it.
    serviceProcessConnection();
    return processConnection();
}

// The announced toplevel behind a foreign window id, with its connection.
const Toplevel* toplevelOf(Connection*& conn, Window window) {
    // A handle that is not foreign yields id 0 and leaves conn null without servicing anything.
    // conn can also be set while the result is null, so callers test the result and only then
    // dereference conn.
    ToplevelId id = toplevelOfWindow(window);
    conn = id ? current() : nullptr;
    return conn ? findToplevel(conn->toplevels, id) : nullptr;
}

// The toplevel that shows an own window: one of its owner's process, the most recently
// activated first; where the compositor tells no pids, the one toplevel with its title.
ToplevelId toplevelOfOwnWindow(Connection& conn, Window own) {
    std::uint32_t pid = ownWindowProcessId(own);
    std::vector<ToplevelId> order = toplevelsInOrder(conn.toplevels);
    // Pid 0 means unknown. Without the test, an own window of unknown pid would match the first
    // toplevel whose pid is unknown too.
    for (ToplevelId id : order)
        if (pid != 0 && toplevelProcessId(conn, id) == pid) return id;
    // Also reached when the pid is known but no listed toplevel carries it.
    std::string title = toUtf8(ownWindowTitle(own));
    ToplevelId found = 0;
    for (ToplevelId id : order) {
        if (findToplevel(conn.toplevels, id)->current.title != title) continue;
        if (found) return 0;  // two alike: neither is known to be it
        found = id;
    }
    return found;
}

std::vector<Window> windowsInOrder(const Connection& conn) {
    std::vector<Window> windows;
    // Ids that foreignWindow cannot map are left out, so callers never meet kNoWindow inside the
    // list.
    for (ToplevelId id : toplevelsInOrder(conn.toplevels))
        if (Window w = foreignWindow(id)) windows.push_back(w);
    return windows;
}

}  // namespace

// Id 5 becomes 0x40000005. Id 0 and ids that would reach kFocusWindow give kNoWindow, so no
// toplevel can be mistaken for that reserved handle.
Window foreignWindow(ToplevelId id) {
    // The ids above stay clear of kFocusWindow.
    return id != 0 && id < kFocusWindow - kForeignWindowBase ? kForeignWindowBase + id : kNoWindow;
}

// The inverse of foreignWindow: 0x40000005 gives 5. Id 0 doubles as "none", which is why
// isForeignWindow excludes the base value itself.
ToplevelId toplevelOfWindow(Window window) {
    return isForeignWindow(window) ? window - kForeignWindowBase : 0;
}

bool isForeignWindow(Window window) {
    return window > kForeignWindowBase && window != kFocusWindow;
}

Window findForeignWindow(std::u16string_view className, const std::u16string_view* title) {
    Connection* conn = current();
    if (!conn) return kNoWindow;
    std::string appId = toUtf8(className);
    std::string text = title ? toUtf8(*title) : std::string();
    // Both comparisons are exact, in UTF-8. A null title matches any window, while a pointer to an
    // empty title matches only a toplevel whose title is empty.
    for (ToplevelId id : toplevelsInOrder(conn->toplevels)) {
        const Toplevel* t = findToplevel(conn->toplevels, id);
        if (t->current.appId == appId && (!title || t->current.title == text))
            return foreignWindow(id);
    }
    return kNoWindow;
}

bool closeForeignWindow(Window window) {
    Connection* conn = nullptr;
    // The left operand fills conn, so it must stay first; the right one dereferences it.
    return toplevelOf(conn, window) && closeToplevel(*conn, toplevelOfWindow(window));
}

Window getForegroundWindow() {
    Connection* conn = current();
    return conn ? foreignWindow(foregroundToplevel(conn->toplevels)) : kNoWindow;
}

bool setForegroundWindow(Window window) {
    if (isOwnWindowId(window)) {
        if (!isOwnWindow(window)) return false;
        // Tried before the toplevel lookup, because focusing by process needs no title match; the
        // lookup below can end in an ambiguous title and give up.
        if (focusProcessWindow(ownWindowProcessId(window))) return true;
        Connection* conn = current();
        // Id 0 stands for both no connection and no single match, so the test of id also guards
        // *conn in the next statement.
        ToplevelId id = conn ? toplevelOfOwnWindow(*conn, window) : 0;
        return id && activateToplevel(*conn, id);
    }
    Connection* conn = nullptr;
    return toplevelOf(conn, window) && activateToplevel(*conn, toplevelOfWindow(window));
}

// Keyboard focus goes with activation on Wayland.
bool setFocus(Window window) { return setForegroundWindow(window); }

std::vector<Window> enumWindows() {
    Connection* conn = current();
    return conn ? windowsInOrder(*conn) : std::vector<Window>{};
}

Window getWindow(Window window, int relation) {
    // Our own windows' siblings live in other processes; their children, in this one.
    if (isOwnWindowId(window)) {
        std::vector<Window> children;
        // Any relation other than GW_CHILD leaves the list empty and so answers kNoWindow. With
        // several children, the last one ownChildren returns is given.
        if (relation == GW_CHILD) children = ownChildren(window);
        return children.empty() ? kNoWindow : children.back();
    }
    Connection* conn = nullptr;
    if (!toplevelOf(conn, window) || (relation != GW_HWNDNEXT && relation != GW_HWNDPREV))
        return kNoWindow;
    std::vector<Window> siblings = windowsInOrder(*conn);
    // The result is not compared with end(): this relies on toplevelOf having just found the
    // window in the same table, with no servicing in between. For the order A, B, C, the next of B
    // is C, and the previous of A is kNoWindow.
    auto it = std::find(siblings.begin(), siblings.end(), window);
    if (relation == GW_HWNDNEXT) return it + 1 == siblings.end() ? kNoWindow : *(it + 1);
    return it == siblings.begin() ? kNoWindow : *(it - 1);
}

Window getParent(Window window) {
    return isOwnWindowId(window) ? ownWindowParent(window) : kNoWindow;
}

std::u16string getClassName(Window window, std::size_t maxChars) {
    if (isOwnWindowId(window)) return cutText(ownWindowClass(window), maxChars);
    Connection* conn = nullptr;
    const Toplevel* t = toplevelOf(conn, window);
    // Cut after the conversion, so maxChars limits the UTF-16 text and not the UTF-8 bytes.
    return t ? cutText(fromUtf8(t->current.appId), maxChars) : std::u16string();
}

std::u16string getWindowText(Window window, std::size_t maxChars) {
    if (isOwnWindowId(window)) return cutText(ownWindowTitle(window), maxChars);
    Connection* conn = nullptr;
    const Toplevel* t = toplevelOf(conn, window);
    return t ? cutText(fromUtf8(t->current.title), maxChars) : std::u16string();
}

bool setWindowText(Window window, std::u16string_view title) {
    return setOwnWindowTitle(window, title);
}
// The rectangle is left unwritten, so a caller must look at the result before using it.
bool getWindowRect(Window, Rect&) { return false; }
bool moveWindow(Window, int, int, int, int, bool) { return false; }
bool showWindow(Window, int) { return false; }

std::uint32_t getWindowLong(Window window, int index) {
    if (isOwnWindowId(window))
        return index == GWL_STYLE && ownWindowParent(window) != kNoWindow ? WS_CHILD : 0;
    Connection* conn = nullptr;
    const Toplevel* t = toplevelOf(conn, window);
    // 0 is ambiguous: a vanished window, a minimized one asked for GWL_STYLE and an unsupported
    // index all give it. isWindow tells the first case apart.
    if (!t) return 0;
    if (index == GWL_EXSTYLE)
        return isDesktopPart(*conn, toplevelOfWindow(window)) ? WS_EX_TOOLWINDOW : 0;
    return index == GWL_STYLE && !t->current.minimized ? WS_VISIBLE : 0;
}

bool isWindow(Window window) {
    if (isOwnWindowId(window)) return isOwnWindow(window);
    Connection* conn = nullptr;
    return toplevelOf(conn, window) != nullptr;
}

std::uint32_t getWindowThreadProcessId(Window window) {
    if (isOwnWindowId(window)) return ownWindowProcessId(window);
    Connection* conn = nullptr;
    return toplevelOf(conn, window) ? toplevelProcessId(*conn, toplevelOfWindow(window)) : 0;
}

std::u16string getModuleFileName(std::uint32_t processId) {
    if (!isStandInProcessId(processId)) return processModuleFileName(processId);
    Connection* conn = current();
    return conn ? fromUtf8(standInProgram(*conn, processId)) : std::u16string();
}

int getSystemMetrics(int index) {
    Connection* conn = current();
    int width = 0, height = 0;
    // The index is checked before screenSize is asked, and every failure gives 0, which callers
    // must not take for a real size.
    if (!conn || (index != SM_CXSCREEN && index != SM_CYSCREEN) ||
        !screenSize(*conn, width, height))
        return 0;
    return index == SM_CXSCREEN ? width : height;
}

bool shFullScreen(Window, std::uint32_t) { return false; }

bool windowManagerRuns() { return current() != nullptr; }

bool setFullScreenState(Window window, bool fullScreen) {
    Connection* conn = nullptr;
    return toplevelOf(conn, window) &&
           setToplevelFullscreen(*conn, toplevelOfWindow(window), fullScreen);
}

bool isFullScreenState(Window window) {
    Connection* conn = nullptr;
    const Toplevel* t = toplevelOf(conn, window);
    return t && t->current.fullscreen;
}

bool toggleShowingDesktop() {
    Connection* conn = current();
    // Asks for the opposite of the recorded state and does not write the flag here. The GNOME
    // source updates it only after a successful request, so a failed toggle asks for the same
    // thing next time.
    return conn && showDesktop(*conn, !conn->showingDesktop);
}

}  // namespace plat::wayland
