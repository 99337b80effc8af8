// Foreground, focus, stacking order, geometry, style and ownership of any X window, and the
// screen. Windows of every client are reached through the process's X connection; a window
// that vanishes during a call makes that call fail, nothing more.
#include "backend.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <climits>
#include <string>
#include <unistd.h>

#include "plat/messages.h"
#include "plat/text.h"
#include "plat/window.h"
#include "desktop_common.h"
#include "x11.h"
#include "x11_util.h"

namespace plat::x11 {
namespace {

using Guard = std::lock_guard<x11::Lock>;

bool attributesOf(::Display* dpy, ::Window w, XWindowAttributes& attrs) {
    // Requests that wait for a reply report their own failure: no syncs around them.
    if (w == None) return false;
    return XGetWindowAttributes(dpy, w, &attrs) != 0;
}

bool managedByWindowManager(::Display* dpy, ::Window w) {
    return x11::readCardinal(dpy, w, x11::atoms().wmState).has_value();
}

// 0 for top-level windows, whether the window manager framed them or not.
::Window platformParent(::Display* dpy, ::Window w) {
    ::Window parent = x11::parentOf(dpy, w);
    if (parent == None || parent == DefaultRootWindow(dpy) || managedByWindowManager(dpy, w))
        return None;
    return parent;
}

std::vector<::Window> topLevelWindows(::Display* dpy) {
    // Input-only windows are no windows in the handheld's sense.
    return x11::topLevelClients(dpy, true);
}

// Children of an X window, bottom to top.
std::vector<::Window> childrenOf(::Display* dpy, ::Window w) {
    std::vector<::Window> result;
    ::Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(dpy, w, &root, &up, &children, &count) != 0 && children)
        result.assign(children, children + count);
    if (children) XFree(children);
    return result;
}

// A top-level window that a running window manager manages: its focus, stacking and state
// are the window manager's, and it is asked the way EWMH says.
bool askWindowManager(::Display* dpy, ::Window w) {
    return managedByWindowManager(dpy, w) && x11::windowManagerRuns(dpy);
}

bool requestFromWindowManager(::Display* dpy, ::Window w, Atom type, long l0, long l1, long l2) {
    return x11::sendClientMessage(dpy, DefaultRootWindow(dpy), w, type,
                                  SubstructureRedirectMask | SubstructureNotifyMask, l0, l1, l2);
}

// Source indication 2: a pager-like tool acting for the user, which window managers obey
// without their focus-stealing checks.
constexpr long kSourcePager = 2;

bool requestActivation(::Display* dpy, ::Window w) {
    return requestFromWindowManager(dpy, w, x11::atoms().netActiveWindow, kSourcePager,
                                    CurrentTime, 0);
}

// Hiding a managed top-level window must tell the window manager (ICCCM withdraw).
bool setMapped(::Display* dpy, ::Window w, bool mapped) {
    x11::beginTrap(dpy);
    if (mapped)
        XMapWindow(dpy, w);
    else if (platformParent(dpy, w) == None)
        XWithdrawWindow(dpy, w, DefaultScreen(dpy));
    else
        XUnmapWindow(dpy, w);
    return x11::endTrap(dpy);
}

}  // namespace

bool setForegroundWindow(Window window) {
    ::Display* dpy = x11::display();
    if (!dpy) return false;
    Guard guard(x11::lock());
    if (!x11::exists(dpy, window)) return false;
    // Raising a client inside its frame or focusing it behind the window manager's back
    // does not bring it forward; the window manager does, when asked.
    if (askWindowManager(dpy, window)) {
        bool asked = requestActivation(dpy, window);
        XFlush(dpy);
        return asked;
    }
    x11::beginTrap(dpy);
    XRaiseWindow(dpy, window);
    XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
    bool focused = x11::endTrap(dpy);
    XFlush(dpy);
    return focused;
}

bool setFocus(Window window) {
    ::Display* dpy = x11::display();
    if (!dpy || window == kNoWindow) return false;
    Guard guard(x11::lock());
    if (askWindowManager(dpy, window)) return requestActivation(dpy, window);
    x11::beginTrap(dpy);
    XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
    return x11::endTrap(dpy);
}

std::vector<Window> enumWindows() {
    std::vector<Window> result;
    ::Display* dpy = x11::display();
    if (!dpy) return result;
    Guard guard(x11::lock());
    for (::Window w : topLevelWindows(dpy)) result.push_back(static_cast<Window>(w));
    return result;
}

Window getWindow(Window window, int relation) {
    ::Display* dpy = x11::display();
    if (!dpy || window == kNoWindow) return kNoWindow;
    Guard guard(x11::lock());
    if (relation == GW_CHILD) {
        auto children = childrenOf(dpy, window);
        return children.empty() ? kNoWindow : static_cast<Window>(children.back());
    }
    if (relation != GW_HWNDNEXT && relation != GW_HWNDPREV) return kNoWindow;
    // Siblings top first: the top-level list for top-level windows, else the X parent's
    // children reversed.
    std::vector<::Window> siblings;
    ::Window parent = platformParent(dpy, window);
    if (parent == None) {
        siblings = topLevelWindows(dpy);
    } else {
        siblings = childrenOf(dpy, parent);
        std::reverse(siblings.begin(), siblings.end());
    }
    auto it = std::find(siblings.begin(), siblings.end(), static_cast<::Window>(window));
    if (it == siblings.end()) return kNoWindow;
    if (relation == GW_HWNDNEXT)
        return it + 1 == siblings.end() ? kNoWindow : static_cast<Window>(*(it + 1));
    return it == siblings.begin() ? kNoWindow : static_cast<Window>(*(it - 1));
}

Window getParent(Window window) {
    ::Display* dpy = x11::display();
    if (!dpy || window == kNoWindow) return kNoWindow;
    Guard guard(x11::lock());
    return static_cast<Window>(platformParent(dpy, window));
}

std::u16string getClassName(Window window, std::size_t maxChars) {
    ::Display* dpy = x11::display();
    if (!dpy || window == kNoWindow) return {};
    Guard guard(x11::lock());
    auto cls = x11::windowClass(dpy, window);
    return cls ? cutText(fromUtf8(*cls), maxChars) : std::u16string();
}

std::u16string getWindowText(Window window, std::size_t maxChars) {
    ::Display* dpy = x11::display();
    if (!dpy || window == kNoWindow) return {};
    Guard guard(x11::lock());
    return cutText(fromUtf8(x11::windowTitle(dpy, window)), maxChars);
}

bool setWindowText(Window window, std::u16string_view title) {
    ::Display* dpy = x11::display();
    if (!dpy || window == kNoWindow) return false;
    Guard guard(x11::lock());
    x11::beginTrap(dpy);
    x11::setTitle(dpy, window, toUtf8(title));
    return x11::endTrap(dpy);
}

bool getWindowRect(Window window, Rect& rect) {
    ::Display* dpy = x11::display();
    if (!dpy) return false;
    Guard guard(x11::lock());
    XWindowAttributes attrs;
    if (!attributesOf(dpy, window, attrs)) return false;
    int x = 0, y = 0;
    ::Window child = None;
    x11::beginTrap(dpy);
    Bool same = XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    if (!x11::endTrap(dpy) || !same) return false;
    // The rectangle includes the border, as the handheld's does.
    rect.left = x - attrs.border_width;
    rect.top = y - attrs.border_width;
    rect.right = rect.left + attrs.width + 2 * attrs.border_width;
    rect.bottom = rect.top + attrs.height + 2 * attrs.border_width;
    return true;
}

bool moveWindow(Window window, int x, int y, int width, int height, bool) {
    ::Display* dpy = x11::display();
    if (!dpy) return false;
    Guard guard(x11::lock());
    XWindowAttributes attrs;
    if (!attributesOf(dpy, window, attrs)) return false;
    // X sizes exclude the border and cannot be 0.
    int innerWidth = std::max(width - 2 * attrs.border_width, 1);
    int innerHeight = std::max(height - 2 * attrs.border_width, 1);
    x11::beginTrap(dpy);
    XMoveResizeWindow(dpy, window, x, y, static_cast<unsigned>(innerWidth),
                      static_cast<unsigned>(innerHeight));
    return x11::endTrap(dpy);
}

bool showWindow(Window window, int command) {
    ::Display* dpy = x11::display();
    if (!dpy) return false;
    Guard guard(x11::lock());
    if (!x11::exists(dpy, window)) return false;
    if (command == SW_HIDE) return setMapped(dpy, window, false);
    if (command == SW_SHOW || command == SW_SHOWNORMAL) return setMapped(dpy, window, true);
    return false;
}

namespace {

// The desktop's own windows by their window type (EWMH: the first type of the list that is
// known): the desktop, docks and panels, menus, tooltips, splash and notification windows.
// Normal, dialog and utility windows belong to applications.
bool isDesktopPart(::Display* dpy, ::Window window) {
    static constexpr const char* kPartTypes[] = {
        "_NET_WM_WINDOW_TYPE_DESKTOP",       "_NET_WM_WINDOW_TYPE_DOCK",
        "_NET_WM_WINDOW_TYPE_TOOLBAR",       "_NET_WM_WINDOW_TYPE_MENU",
        "_NET_WM_WINDOW_TYPE_SPLASH",        "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
        "_NET_WM_WINDOW_TYPE_POPUP_MENU",    "_NET_WM_WINDOW_TYPE_TOOLTIP",
        "_NET_WM_WINDOW_TYPE_NOTIFICATION",  "_NET_WM_WINDOW_TYPE_COMBO",
        "_NET_WM_WINDOW_TYPE_DND"};
    static constexpr const char* kApplicationTypes[] = {
        "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_UTILITY"};
    // Only atoms that exist: a type nobody interned is on no window.
    Atom property = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", True);
    if (property == None) return false;
    for (unsigned long type : x11::readCardinals(dpy, window, property)) {
        for (const char* name : kPartTypes)
            if (XInternAtom(dpy, name, True) == type) return true;
        for (const char* name : kApplicationTypes)
            if (XInternAtom(dpy, name, True) == type) return false;
    }
    return false;
}

}  // namespace

std::uint32_t getWindowLong(Window window, int index) {
    ::Display* dpy = x11::display();
    if (!dpy || (index != GWL_STYLE && index != GWL_EXSTYLE)) return 0;
    Guard guard(x11::lock());
    if (index == GWL_EXSTYLE)
        return x11::exists(dpy, window) && isDesktopPart(dpy, window) ? WS_EX_TOOLWINDOW : 0;
    XWindowAttributes attrs;
    if (!attributesOf(dpy, window, attrs)) return 0;
    std::uint32_t style = 0;
    // Mapped under an unmapped parent is still visible in its own right.
    if (attrs.map_state != IsUnmapped) style |= WS_VISIBLE;
    if (platformParent(dpy, window) != None) style |= WS_CHILD;
    ::Window owner = None;
    x11::beginTrap(dpy);
    Status transient = XGetTransientForHint(dpy, window, &owner);
    bool hasOwner = x11::endTrap(dpy) && transient;
    if (attrs.override_redirect || hasOwner) style |= WS_POPUP;
    if (attrs.border_width > 0) style |= WS_BORDER;
    return style;
}

bool isWindow(Window window) {
    ::Display* dpy = x11::display();
    if (!dpy) return false;
    Guard guard(x11::lock());
    return x11::exists(dpy, window);
}

std::u16string getModuleFileName(std::uint32_t processId) {
    return processModuleFileName(processId);
}

int getSystemMetrics(int index) {
    if (index != SM_CXSCREEN && index != SM_CYSCREEN) return 0;
    ::Display* dpy = x11::display();
    if (!dpy) return 0;
    Guard guard(x11::lock());
    // Asked of the server each time: the connection's own record goes stale when the screen
    // is rotated.
    ::Window root = None;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(dpy, DefaultRootWindow(dpy), &root, &x, &y, &width, &height, &border,
                      &depth))
        return 0;
    return static_cast<int>(index == SM_CXSCREEN ? width : height);
}

bool shFullScreen(Window, std::uint32_t flags) {
    Window taskBar = findWindow(u"HHTaskBar", u"");
    if (taskBar == kNoWindow) return false;
    ::Display* dpy = x11::display();
    Guard guard(x11::lock());
    bool ok = true;
    // There is no input-panel button here; its flags have nothing to act on.
    if (flags & SHFS_HIDETASKBAR) ok = setMapped(dpy, taskBar, false);
    else if (flags & SHFS_SHOWTASKBAR) ok = setMapped(dpy, taskBar, true);
    XFlush(dpy);
    return ok;
}

bool windowManagerRuns() {
    ::Display* dpy = x11::display();
    if (!dpy) return false;
    Guard guard(x11::lock());
    return x11::windowManagerRuns(dpy);
}

bool isFullScreenState(Window window) {
    ::Display* dpy = x11::display();
    if (!dpy || window == kNoWindow) return false;
    Guard guard(x11::lock());
    auto states = x11::readCardinals(dpy, window, x11::atoms().netWmState);
    return std::find(states.begin(), states.end(), x11::atoms().netWmStateFullscreen) !=
           states.end();
}

bool setFullScreenState(Window window, bool fullScreen) {
    ::Display* dpy = x11::display();
    if (!dpy || window == kNoWindow) return false;
    Guard guard(x11::lock());
    if (!x11::exists(dpy, window) || !askWindowManager(dpy, window)) return false;
    constexpr long kRemove = 0, kAdd = 1;
    bool asked = requestFromWindowManager(dpy, window, x11::atoms().netWmState,
                                          fullScreen ? kAdd : kRemove,
                                          static_cast<long>(x11::atoms().netWmStateFullscreen),
                                          0);
    XFlush(dpy);
    return asked;
}

bool toggleShowingDesktop() {
    ::Display* dpy = x11::display();
    if (!dpy) return false;
    Guard guard(x11::lock());
    if (!x11::windowManagerRuns(dpy)) return false;
    ::Window root = DefaultRootWindow(dpy);
    auto showing = x11::readCardinal(dpy, root, x11::atoms().netShowingDesktop);
    long next = showing && *showing != 0 ? 0 : 1;
    bool asked = requestFromWindowManager(dpy, root, x11::atoms().netShowingDesktop, next, 0, 0);
    XFlush(dpy);
    return asked;
}

}  // namespace plat::x11
