// The process's X connection: opened once (XInitThreads first, so a second thread may use it
// under lock()), its atoms, an error handler that records instead of exiting, and the
// property readers the window and desktop operations share.
#include "x11.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstring>

#include "x11_util.h"

namespace plat::x11 {
namespace {

::Display* connection = nullptr;
bool opened = false;
Atoms internedAtoms{};
std::atomic<unsigned> trappedErrors{0};

// Windows of other programs vanish at any moment; an error on them is an ordinary failure
// of the call that met it, never a reason to end the process.
int recordError(::Display* dpy, XErrorEvent*) {
    if (dpy == connection) trappedErrors.fetch_add(1);
    return 0;
}

// Xlib must be made thread-safe before its first call in the process, and other parts of
// the platform open connections of their own; so this runs when the library is loaded.
[[maybe_unused]] const Status threadsReady = XInitThreads();

void internAtoms() {
    // One request for all of them: each XInternAtom alone would be a round trip.
    const char* names[] = {"_KW_MESSAGE",          "_KW_CLASS",
                           "WM_PROTOCOLS",         "WM_DELETE_WINDOW",
                           "_NET_WM_NAME",         "_NET_WM_PID",
                           "_NET_ACTIVE_WINDOW",   "UTF8_STRING",
                           "WM_STATE",             "_NET_SUPPORTING_WM_CHECK",
                           "_NET_CLIENT_LIST_STACKING", "_NET_WM_STATE",
                           "_NET_WM_STATE_FULLSCREEN",  "_NET_SHOWING_DESKTOP"};
    constexpr int count = sizeof names / sizeof names[0];
    Atom a[count] = {};
    XInternAtoms(connection, const_cast<char**>(names), count, False, a);
    internedAtoms = {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11],
                     a[12], a[13]};
}

bool hasProperty(::Display* dpy, ::Window w, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int rc = XGetWindowProperty(dpy, w, property, 0, 0, False, AnyPropertyType, &type, &format,
                                &count, &after, &data);
    if (data) XFree(data);
    return rc == Success && type != None;
}

std::atomic<void (*)()> eventsQueuedHook{nullptr};

}  // namespace

void Lock::lock() {
    mutex.lock();
    ++depth;
}

bool Lock::try_lock() {
    if (!mutex.try_lock()) return false;
    ++depth;
    return true;
}

void Lock::unlock() {
    auto hook = eventsQueuedHook.load();
    bool wake = --depth == 0 && hook && connection && XQLength(connection) > 0;
    mutex.unlock();
    if (wake) hook();
}

void onEventsQueued(void (*hook)()) { eventsQueuedHook = hook; }

Lock& lock() {
    static Lock instance;
    return instance;
}

::Display* display() {
    std::lock_guard guard(lock());
    if (!opened) {
        opened = true;
        XSetErrorHandler(recordError);
        connection = XOpenDisplay(nullptr);
        if (connection) internAtoms();
    }
    return connection;
}

const Atoms& atoms() {
    display();
    return internedAtoms;
}

void beginTrap(::Display* dpy) {
    XSync(dpy, False);
    trappedErrors.store(0);
}

bool endTrap(::Display* dpy) {
    XSync(dpy, False);
    return trappedErrors.exchange(0) == 0;
}

std::optional<std::string> readBytes(::Display* dpy, ::Window w, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A request that waits for its reply reports its own failure in its result, so no sync
    // (two more round trips) is needed around it.
    int rc = XGetWindowProperty(dpy, w, property, 0, 65536, False, AnyPropertyType, &type,
                                &format, &count, &after, &data);
    bool ok = rc == Success && type != None && format == 8;
    std::optional<std::string> result;
    if (ok) result.emplace(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return result;
}

namespace {

// Up to maxItems 32-bit items of a property (Xlib hands them back as longs).
std::vector<unsigned long> readItems(::Display* dpy, ::Window w, Atom property, long maxItems) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int rc = XGetWindowProperty(dpy, w, property, 0, maxItems, False, AnyPropertyType, &type,
                                &format, &count, &after, &data);
    std::vector<unsigned long> result;
    if (rc == Success && format == 32 && data) {
        auto items = reinterpret_cast<unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i) result.push_back(items[i] & 0xFFFFFFFFul);
    }
    if (data) XFree(data);
    return result;
}

}  // namespace

std::optional<unsigned long> readCardinal(::Display* dpy, ::Window w, Atom property) {
    auto items = readItems(dpy, w, property, 1);
    if (items.empty()) return std::nullopt;
    return items[0];
}

std::vector<unsigned long> readCardinals(::Display* dpy, ::Window w, Atom property) {
    // 65536 items are far more than any list of windows or states a server holds.
    return readItems(dpy, w, property, 65536);
}

bool sendClientMessage(::Display* dpy, ::Window destination, ::Window window, Atom type,
                       long eventMask, long l0, long l1, long l2) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    beginTrap(dpy);
    Status sent = XSendEvent(dpy, destination, False, eventMask, &e);
    return endTrap(dpy) && sent;
}

bool windowManagerRuns(::Display* dpy) {
    // A window manager that ended leaves its root property behind; its check window, which
    // names itself, goes with it.
    auto check = readCardinal(dpy, DefaultRootWindow(dpy), atoms().netSupportingWmCheck);
    if (!check || *check == None) return false;
    auto self = readCardinal(dpy, *check, atoms().netSupportingWmCheck);
    return self && *self == *check;
}

std::string classOfHint(const std::string& hint) {
    // WM_CLASS is "instance\0class\0".
    std::size_t end = hint.find('\0');
    if (end == std::string::npos) return std::string();
    std::string cls = hint.substr(end + 1);
    std::size_t stop = cls.find('\0');
    if (stop != std::string::npos) cls.resize(stop);
    return cls;
}

std::optional<std::string> windowClass(::Display* dpy, ::Window w) {
    if (auto own = readBytes(dpy, w, atoms().kwClass)) return own;
    auto hint = readBytes(dpy, w, XA_WM_CLASS);
    if (!hint) return std::nullopt;
    return classOfHint(*hint);
}

std::string windowTitle(::Display* dpy, ::Window w) {
    if (auto name = readBytes(dpy, w, atoms().netWmName)) return *name;
    XTextProperty prop{};
    Status got = XGetWMName(dpy, w, &prop);
    bool ok = got && prop.value;
    std::string title;
    if (ok) {
        char** list = nullptr;
        int count = 0;
        if (Xutf8TextPropertyToTextList(dpy, &prop, &list, &count) >= Success && list) {
            if (count > 0 && list[0]) title = list[0];
            XFreeStringList(list);
        } else {
            title.assign(reinterpret_cast<const char*>(prop.value), prop.nitems);
        }
    }
    if (prop.value) XFree(prop.value);
    return title;
}

void setTitle(::Display* dpy, ::Window w, const std::string& utf8) {
    bool ascii = true;
    for (char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    auto bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    int size = static_cast<int>(utf8.size());
    XChangeProperty(dpy, w, XA_WM_NAME, ascii ? XA_STRING : atoms().utf8String, 8,
                    PropModeReplace, bytes, size);
    XChangeProperty(dpy, w, atoms().netWmName, atoms().utf8String, 8, PropModeReplace, bytes,
                    size);
}

::Window clientOf(::Display* dpy, ::Window w) {
    return carriesClientProperty(dpy, {w}).front() ? w : clientInside(dpy, w);
}

::Window clientInside(::Display* dpy, ::Window w, void (*watch)(::Display*, ::Window)) {
    const Atom wmState = atoms().wmState;
    // Breadth-first through a frame's few levels of decoration windows.
    std::vector<::Window> level{w};
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
        std::vector<::Window> next;
        for (::Window parent : level) {
            ::Window root = 0, up = 0, *children = nullptr;
            unsigned count = 0;
            if (watch) watch(dpy, parent);
            bool clean = XQueryTree(dpy, parent, &root, &up, &children, &count) != 0;
            for (unsigned i = 0; clean && i < count; ++i) {
                if (watch) watch(dpy, children[i]);
                if (hasProperty(dpy, children[i], wmState)) {
                    ::Window found = children[i];
                    XFree(children);
                    return found;
                }
                next.push_back(children[i]);
            }
            if (children) XFree(children);
        }
        level.swap(next);
    }
    return w;
}

::Window parentOf(::Display* dpy, ::Window w) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    bool clean = XQueryTree(dpy, w, &root, &parent, &children, &count) != 0;
    if (children) XFree(children);
    return clean ? parent : None;
}

bool exists(::Display* dpy, ::Window w) {
    if (w == None) return false;
    XWindowAttributes attrs;
    return XGetWindowAttributes(dpy, w, &attrs) != 0;
}

}  // namespace plat::x11
