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

Atom intern(const char* name) { return XInternAtom(connection, name, False); }

void internAtoms() {
    internedAtoms.kwMessage = intern("_KW_MESSAGE");
    internedAtoms.kwClass = intern("_KW_CLASS");
    internedAtoms.wmProtocols = intern("WM_PROTOCOLS");
    internedAtoms.wmDeleteWindow = intern("WM_DELETE_WINDOW");
    internedAtoms.netWmName = intern("_NET_WM_NAME");
    internedAtoms.netWmPid = intern("_NET_WM_PID");
    internedAtoms.netActiveWindow = intern("_NET_ACTIVE_WINDOW");
    internedAtoms.utf8String = intern("UTF8_STRING");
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

}  // namespace

std::recursive_mutex& lock() {
    static std::recursive_mutex mutex;
    return mutex;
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

std::optional<unsigned long> readCardinal(::Display* dpy, ::Window w, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int rc = XGetWindowProperty(dpy, w, property, 0, 1, False, AnyPropertyType, &type, &format,
                                &count, &after, &data);
    bool ok = rc == Success && format == 32 && count >= 1;
    std::optional<unsigned long> result;
    // Xlib hands 32-bit items back as longs.
    if (ok) result = reinterpret_cast<unsigned long*>(data)[0] & 0xFFFFFFFFul;
    if (data) XFree(data);
    return result;
}

std::optional<std::string> windowClass(::Display* dpy, ::Window w) {
    if (auto own = readBytes(dpy, w, atoms().kwClass)) return own;
    auto hint = readBytes(dpy, w, XA_WM_CLASS);
    if (!hint) return std::nullopt;
    // WM_CLASS is "instance\0class\0".
    std::size_t end = hint->find('\0');
    if (end == std::string::npos) return std::string();
    std::string cls = hint->substr(end + 1);
    std::size_t stop = cls.find('\0');
    if (stop != std::string::npos) cls.resize(stop);
    return cls;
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
    static Atom wmState = XInternAtom(dpy, "WM_STATE", False);
    // One request lists all of the window's properties; asking for each would cost a round
    // trip apiece, and every window search walks all top-level windows.
    int propertyCount = 0;
    Atom* properties = XListProperties(dpy, w, &propertyCount);
    bool isClient = false;
    for (int i = 0; i < propertyCount && !isClient; ++i)
        isClient = properties[i] == wmState || properties[i] == atoms().kwClass ||
                   properties[i] == XA_WM_CLASS;
    if (properties) XFree(properties);
    if (isClient) return w;
    // Breadth-first through a frame's few levels of decoration windows.
    std::vector<::Window> level{w};
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
        std::vector<::Window> next;
        for (::Window parent : level) {
            ::Window root = 0, up = 0, *children = nullptr;
            unsigned count = 0;
            bool clean = XQueryTree(dpy, parent, &root, &up, &children, &count) != 0;
            for (unsigned i = 0; clean && i < count; ++i) {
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

std::vector<::Window> topLevelClients(::Display* dpy) {
    std::vector<::Window> result;
    ::Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    bool clean = XQueryTree(dpy, DefaultRootWindow(dpy), &root, &up, &children, &count) != 0;
    // XQueryTree lists the children bottom to top.
    for (unsigned i = count; clean && i > 0; --i) result.push_back(clientOf(dpy, children[i - 1]));
    if (children) XFree(children);
    return result;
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
