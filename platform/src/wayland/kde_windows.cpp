// The window source of KWin (KDE Plasma): its window list, org_kde_plasma_window_management.
// KWin offers it only to programs whose installed desktop entry names it in
// X-KDE-Wayland-Interfaces (matched against the program's path); the package installs such
// entries. Each window tells title, app_id, state and the client's process id; a window's
// events apply at once (there is no done event), the first ones together at initial_state.
// The requests: activate and full screen through set_state, close, and show the desktop.
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "compositor.h"
#include "plasma-window-management-client.h"

namespace plat::wayland {

namespace {

// The newest version whose requests and events we know (KWin 5.27 offers 16).
constexpr std::uint32_t kManagerVersion = 16;
// Windows are announced with a uuid from this version on, with a number before it.
constexpr std::uint32_t kUuidVersion = 13;

using Window = org_kde_plasma_window;
using Manager = org_kde_plasma_window_management;

Connection& connOf(void* data) { return *static_cast<Connection*>(data); }
ToplevelId idOf(const Connection& conn, Window* window) {
    return toplevelOfHandle(conn, reinterpret_cast<wl_proxy*>(window));
}
Window* windowOf(const Connection& conn, ToplevelId id) {
    return reinterpret_cast<Window*>(toplevelHandle(conn, id));
}
Manager* managerOf(const Connection& conn) { return reinterpret_cast<Manager*>(conn.windowManager); }

// A change takes effect at once, once the window's first state is complete.
void changed(Connection& conn, ToplevelId id) {
    if (findToplevel(conn.toplevels, id)) onDone(conn.toplevels, id);
}

void title(void* data, Window* window, const char* text) {
    Connection& conn = connOf(data);
    ToplevelId id = idOf(conn, window);
    onTitle(conn.toplevels, id, text ? text : "");
    changed(conn, id);
}

void appId(void* data, Window* window, const char* text) {
    Connection& conn = connOf(data);
    ToplevelId id = idOf(conn, window);
    onAppId(conn.toplevels, id, text ? text : "");
    changed(conn, id);
}

// Plasma's shell asks KWin to keep its desktop and panels from the task bar and the switcher;
// a desktop or dock without those marks (an X client's, a bare shell role) still offers none
// of an application window's operations.
bool isDesktopPart(std::uint32_t flags) {
    constexpr std::uint32_t skipped = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_SKIPTASKBAR |
                                      ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_SKIPSWITCHER;
    constexpr std::uint32_t operations = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_CLOSEABLE |
                                         ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZABLE |
                                         ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MOVABLE;
    return (flags & skipped) != 0 || (flags & operations) == 0;
}

void state(void* data, Window* window, std::uint32_t flags) {
    Connection& conn = connOf(data);
    ToplevelId id = idOf(conn, window);
    onDesktopPart(conn.toplevels, id, isDesktopPart(flags));
    // As the table's states (the wlroots values).
    std::uint32_t states[4];
    std::size_t n = 0;
    if (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MAXIMIZED)
        states[n++] = static_cast<std::uint32_t>(ToplevelState::maximized);
    if (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED)
        states[n++] = static_cast<std::uint32_t>(ToplevelState::minimized);
    if (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE)
        states[n++] = static_cast<std::uint32_t>(ToplevelState::activated);
    if (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_FULLSCREEN)
        states[n++] = static_cast<std::uint32_t>(ToplevelState::fullscreen);
    onState(conn.toplevels, id, states, n);
    changed(conn, id);
}

void processId(void* data, Window* window, std::uint32_t pid) {
    Connection& conn = connOf(data);
    ToplevelId id = idOf(conn, window);
    onProcessId(conn.toplevels, id, pid);
    changed(conn, id);
}

void initialState(void* data, Window* window) {
    Connection& conn = connOf(data);
    onDone(conn.toplevels, idOf(conn, window));
}

// The window closed: it goes from the table and its proxy with it.
void unmapped(void* data, Window* window) {
    Connection& conn = connOf(data);
    onClosed(conn.toplevels, idOf(conn, window));
    forgetToplevelHandle(conn, reinterpret_cast<wl_proxy*>(window));
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(window)) >=
        ORG_KDE_PLASMA_WINDOW_DESTROY_SINCE_VERSION)
        org_kde_plasma_window_destroy(window);
    else
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(window));
}

void ignoreInt(void*, Window*, std::int32_t) {}
void ignoreString(void*, Window*, const char*) {}
void ignoreNothing(void*, Window*) {}
void ignoreParent(void*, Window*, Window*) {}
void ignoreGeometry(void*, Window*, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) {}
void ignoreMenu(void*, Window*, const char*, const char*) {}

const org_kde_plasma_window_listener windowListener = {
    title,          appId,          state,        ignoreInt,     ignoreString,  unmapped,
    initialState,   ignoreParent,   ignoreGeometry, ignoreNothing, processId,   ignoreString,
    ignoreString,   ignoreMenu,     ignoreString, ignoreString,  ignoreString,
};

void follow(Connection& conn, Window* window) {
    conn.handles.emplace_back(reinterpret_cast<wl_proxy*>(window),
                              onToplevelCreated(conn.toplevels));
    org_kde_plasma_window_add_listener(window, &windowListener, &conn);
}

void showDesktopChanged(void* data, Manager*, std::uint32_t state) {
    connOf(data).showingDesktop =
        state == ORG_KDE_PLASMA_WINDOW_MANAGEMENT_SHOW_DESKTOP_ENABLED;
}

void windowNumbered(void* data, Manager* manager, std::uint32_t number) {
    Connection& conn = connOf(data);
    if (conn.windowManagerVersion >= kUuidVersion) return;  // window_with_uuid tells it
    follow(conn, org_kde_plasma_window_management_get_window(manager, number));
}

void windowWithUuid(void* data, Manager* manager, std::uint32_t, const char* uuid) {
    follow(connOf(data), org_kde_plasma_window_management_get_window_by_uuid(manager, uuid ? uuid : ""));
}

void stackingOrder(void*, Manager*, wl_array*) {}
void stackingOrderUuids(void*, Manager*, const char*) {}

const org_kde_plasma_window_management_listener managerListener = {
    showDesktopChanged, windowNumbered, stackingOrder, stackingOrderUuids, windowWithUuid,
};

void bind(Connection& conn) {
    auto* manager = reinterpret_cast<Manager*>(
        bindGlobal(conn, org_kde_plasma_window_management_interface, kManagerVersion,
                   &conn.windowManagerName, &conn.windowManagerVersion));
    if (!manager) return;
    conn.windowManager = reinterpret_cast<wl_proxy*>(manager);
    org_kde_plasma_window_management_add_listener(manager, &managerListener, &conn);
}

void unbind(Connection& conn) {
    for (auto& [h, id] : conn.handles) wl_proxy_destroy(h);
    conn.handles.clear();
    wl_proxy_destroy(conn.windowManager);
}

bool activate(Connection& conn, ToplevelId id) {
    // A minimized window comes back as it comes to the front.
    constexpr std::uint32_t flags = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE |
                                    ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED;
    org_kde_plasma_window_set_state(windowOf(conn, id), flags,
                                    ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE);
    return true;
}

bool close(Connection& conn, ToplevelId id) {
    org_kde_plasma_window_close(windowOf(conn, id));
    return true;
}

bool setFullscreen(Connection& conn, ToplevelId id, bool fullscreen) {
    constexpr std::uint32_t flag = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_FULLSCREEN;
    org_kde_plasma_window_set_state(windowOf(conn, id), flag, fullscreen ? flag : 0);
    return true;
}

bool showTheDesktop(Connection& conn, bool show) {
    org_kde_plasma_window_management_show_desktop(
        managerOf(conn), show ? ORG_KDE_PLASMA_WINDOW_MANAGEMENT_SHOW_DESKTOP_ENABLED
                              : ORG_KDE_PLASMA_WINDOW_MANAGEMENT_SHOW_DESKTOP_DISABLED);
    return true;
}

}  // namespace

extern const WindowSource kKdeWindows = {
    "KWin's window list",
    "org_kde_plasma_window_management",
    // Every client of KWin sees its output devices; the window list it grants by entry.
    "kde_output_device_v2",
    kKdeGrantRemedy,
    true,
    bind,
    unbind,
    activate,
    close,
    setFullscreen,
    showTheDesktop,
};

}  // namespace plat::wayland
