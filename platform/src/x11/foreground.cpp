// The foreground window and its process, followed from events. The answer is read from the
// server once and then kept until an event says it may have changed: _NET_ACTIVE_WINDOW or
// the window manager's check window changing on the root, the focus moving, or a window the
// answer rests on being destroyed. A button press then costs no request while nothing
// changed. A destroyed foreground window also forgets its process, so a window of another
// program that X gives the same id later is a new foreground window.
//
// The events come in two ways (events.cpp): the message loop hands each one it reads over,
// and a query first takes in what has arrived, for programs that run no loop of ours.
#include "backend.h"

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

#include <algorithm>
#include <vector>

#include "x11.h"
#include "x11_util.h"

namespace plat::x11 {
namespace {

using Guard = std::lock_guard<x11::Lock>;

// What this connection asks to hear of a window the answer rests on. Our own windows carry
// StructureNotifyMask already; no other selection of ours is lost by this one.
constexpr long kWatchMask = StructureNotifyMask | FocusChangeMask;

struct ForegroundWatch {
    bool rootWatched = false;
    bool current = false;             // foreground below is the server's answer
    ::Window foreground = None;
    std::vector<::Window> watched;    // selected with kWatchMask, until destroyed
    std::vector<::Window> restsOn;    // their destruction changes the answer
    ::Window processWindow = None;    // the window whose process is kept
    std::uint32_t process = 0;
};

ForegroundWatch& watch() {
    static ForegroundWatch w;
    return w;
}

bool contains(const std::vector<::Window>& list, ::Window w) {
    return std::find(list.begin(), list.end(), w) != list.end();
}

// The top-level window that contains w: up to the root's child, then its client.
::Window topLevelOf(::Display* dpy, ::Window w) {
    ::Window root = DefaultRootWindow(dpy);
    for (int depth = 0; depth < 64; ++depth) {
        ::Window parent = x11::parentOf(dpy, w);
        if (parent == None) return None;
        if (parent == root) return x11::clientOf(dpy, w);
        w = parent;
    }
    return None;
}

// The process of the X client that created a window, as the server knows it (X-Resource):
// many programs never set _NET_WM_PID. 0 for a remote client or without the extension.
std::uint32_t clientProcessOf(::Display* dpy, ::Window w) {
    int eventBase = 0, errorBase = 0;
    // The server answers for any id its client part names, so the window must exist.
    if (!x11::exists(dpy, w) || !XResQueryExtension(dpy, &eventBase, &errorBase)) return 0;
    XResClientIdSpec wanted{w, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    if (XResQueryClientIds(dpy, 1, &wanted, &count, &ids) != Success) return 0;
    std::uint32_t pid = 0;
    for (long i = 0; i < count && pid == 0; ++i)
        if (XResGetClientIdType(&ids[i]) == XRES_CLIENT_ID_PID) {
            pid_t found = XResGetClientPid(&ids[i]);
            if (found > 0) pid = static_cast<std::uint32_t>(found);
        }
    XResClientIdsDestroy(count, ids);
    return pid;
}

std::uint32_t readProcess(::Display* dpy, ::Window w) {
    auto pid = x11::readCardinal(dpy, w, x11::atoms().netWmPid);
    return pid ? static_cast<std::uint32_t>(*pid) : clientProcessOf(dpy, w);
}

// Selected before the answer is read, so no change after the reading goes unheard. False
// when the window is gone already (its destruction will never be told).
bool watchLive(::Display* dpy, ForegroundWatch& fw, ::Window w) {
    if (!contains(fw.watched, w)) {
        x11::selectEvents(dpy, w, x11::Watcher::foreground, kWatchMask);
        fw.watched.push_back(w);
    }
    if (!x11::exists(dpy, w)) {
        std::erase(fw.watched, w);
        return false;
    }
    if (!contains(fw.restsOn, w)) fw.restsOn.push_back(w);
    return true;
}

// The server's answer, watching what it rests on.
::Window readForeground(::Display* dpy, ForegroundWatch& fw) {
    ::Window root = DefaultRootWindow(dpy);
    const x11::Atoms& a = x11::atoms();
    // A window manager names the client window it made active.
    auto active = x11::readCardinal(dpy, root, a.netActiveWindow);
    if (active && *active != None && watchLive(dpy, fw, *active)) return *active;
    // No active window while one runs: its own focus holder is nobody's program. The check
    // window goes when the window manager ends.
    if (active && *active == None) {
        auto check = x11::readCardinal(dpy, root, a.netSupportingWmCheck);
        if (check && *check != None && watchLive(dpy, fw, *check) && x11::windowManagerRuns(dpy))
            return None;
    }
    ::Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == root) return None;
    // Focus leaving this window, or its destruction, is the change to hear of; the top-level
    // window goes only with it.
    if (!watchLive(dpy, fw, focus)) return None;
    return topLevelOf(dpy, focus);
}

// Whether an event may change the answer (or the kept process); applies it.
void takeEvent(ForegroundWatch& fw, const XEvent& e) {
    switch (e.type) {
        case PropertyNotify: {
            const x11::Atoms& a = x11::atoms();
            if (e.xproperty.atom == a.netActiveWindow || e.xproperty.atom == a.netSupportingWmCheck)
                fw.current = false;
            break;
        }
        case FocusIn:
        case FocusOut:
            // A keyboard grab (a hot key held) moves no focus, and focus that follows the
            // pointer is no window's: the answer stays.
            if (e.xfocus.mode != NotifyGrab && e.xfocus.mode != NotifyUngrab &&
                e.xfocus.detail != NotifyPointer)
                fw.current = false;
            break;
        case DestroyNotify: {
            ::Window gone = e.xdestroywindow.window;
            if (contains(fw.restsOn, gone)) fw.current = false;
            if (gone == fw.processWindow) fw.processWindow = None;
            std::erase(fw.watched, gone);
            std::erase(fw.restsOn, gone);
            break;
        }
        default:
            break;
    }
}

::Window foreground(::Display* dpy) {
    ForegroundWatch& fw = watch();
    if (!fw.rootWatched) {
        x11::selectEvents(dpy, DefaultRootWindow(dpy), x11::Watcher::foreground,
                          PropertyChangeMask | FocusChangeMask);
        fw.rootWatched = true;
    }
    x11::catchUpEvents(dpy);
    if (fw.current) return fw.foreground;
    fw.restsOn.clear();
    fw.current = true;  // an event that comes while reading makes it stale again
    fw.foreground = readForeground(dpy, fw);
    return fw.foreground;
}

}  // namespace

void foregroundTakes(const XEvent& e) { takeEvent(watch(), e); }

Window getForegroundWindow() {
    ::Display* dpy = x11::display();
    if (!dpy) return kNoWindow;
    Guard guard(x11::lock());
    return static_cast<Window>(foreground(dpy));
}

std::uint32_t getWindowThreadProcessId(Window window) {
    ::Display* dpy = x11::display();
    if (!dpy || window == kNoWindow) return 0;
    Guard guard(x11::lock());
    ForegroundWatch& fw = watch();
    x11::catchUpEvents(dpy);
    // Kept for the foreground window, which is watched: its destruction forgets it.
    bool isForeground = fw.current && fw.foreground == window;
    if (isForeground && fw.processWindow == window) return fw.process;
    std::uint32_t pid = readProcess(dpy, window);
    if (isForeground && contains(fw.watched, window)) {
        fw.processWindow = window;
        fw.process = pid;
    }
    return pid;
}

}  // namespace plat::x11
