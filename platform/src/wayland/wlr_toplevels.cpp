// The window source of wlroots compositors (sway, phoc, …): the foreign-toplevel list
// (zwlr_foreign_toplevel_manager_v1). Its events carry title, app_id and state and take
// effect at each toplevel's done, as the table expects; it tells no process ids (sway's IPC
// does, program_paths.h) and cannot show the desktop.
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "compositor.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client.h"

namespace plat::wayland {

namespace {

// The newest version whose requests and events we know.
constexpr std::uint32_t kManagerVersion = 3;

using Handle = zwlr_foreign_toplevel_handle_v1;

// Both listeners are added with &conn as their data, so the Connection must stay at the same
// address for as long as events can arrive.
Connection& connOf(void* data) { return *static_cast<Connection*>(data); }
// The generated protocol types are opaque names for libwayland's wl_proxy, so the casts here and
// below change the type and not the object.
ToplevelId idOf(const Connection& conn, Handle* handle) {
    return toplevelOfHandle(conn, reinterpret_cast<wl_proxy*>(handle));
}
Handle* handleOf(const Connection& conn, ToplevelId id) {
    return reinterpret_cast<Handle*>(toplevelHandle(conn, id));
}
zwlr_foreign_toplevel_manager_v1* managerOf(const Connection& conn) {
    return reinterpret_cast<zwlr_foreign_toplevel_manager_v1*>(conn.windowManager);
}

void handleTitle(void* data, Handle* handle, const char* title) {
    Connection& conn = connOf(data);
    // A string_view must not be built from a null pointer, so a missing title becomes an empty
    // one.
    onTitle(conn.toplevels, idOf(conn, handle), title ? title : "");
}

void handleAppId(void* data, Handle* handle, const char* appId) {
    Connection& conn = connOf(data);
    onAppId(conn.toplevels, idOf(conn, handle), appId ? appId : "");
}

// Does nothing, but has to exist: libwayland aborts when an event arrives whose listener entry is
// null.
void handleOutputEnter(void*, Handle*, wl_output*) {}
void handleOutputLeave(void*, Handle*, wl_output*) {}

void handleState(void* data, Handle* handle, wl_array* states) {
    Connection& conn = connOf(data);
    // The array holds 32-bit values; a trailing partial value is ignored.
    std::vector<std::uint32_t> values(states->size / sizeof(std::uint32_t));
    // Copied byte by byte into aligned storage, and skipped when empty because data may then be
    // null. With 10 bytes, two values are copied and 2 bytes are left out.
    if (!values.empty()) std::memcpy(values.data(), states->data, values.size() * sizeof(std::uint32_t));
    onState(conn.toplevels, idOf(conn, handle), values.data(), values.size());
}

void handleDone(void* data, Handle* handle) {
    Connection& conn = connOf(data);
    onDone(conn.toplevels, idOf(conn, handle));
}

void handleClosed(void* data, Handle* handle) {
    Connection& conn = connOf(data);
    // The order matters: idOf needs the handle's entry in the connection, so the table is updated
    // before that entry is forgotten, and the proxy is destroyed last because both steps still use
    // it.
    onClosed(conn.toplevels, idOf(conn, handle));
    forgetToplevelHandle(conn, reinterpret_cast<wl_proxy*>(handle));
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
}

void handleParent(void*, Handle*, Handle*) {}

// libwayland picks the function by the event's number, so the entries must keep the protocol's
// event order.
const zwlr_foreign_toplevel_handle_v1_listener handleListener = {
    handleTitle, handleAppId, handleOutputEnter, handleOutputLeave,
    handleState, handleDone,  handleClosed,      handleParent,
};

void managerToplevel(void* data, zwlr_foreign_toplevel_manager_v1*, Handle* handle) {
    Connection& conn = connOf(data);
    // The handle and its new id are stored together before any event of the handle is dispatched,
    // since each handler finds its toplevel through this pair.
    conn.handles.emplace_back(reinterpret_cast<wl_proxy*>(handle),
                              onToplevelCreated(conn.toplevels));
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handleListener, &conn);
}

// The list ended: its toplevels end with it.
void managerFinished(void* data, zwlr_foreign_toplevel_manager_v1*) {
    dropWindowSource(connOf(data));
}

const zwlr_foreign_toplevel_manager_v1_listener managerListener = {managerToplevel,
                                                                   managerFinished};

void bind(Connection& conn) {
    auto* manager = reinterpret_cast<zwlr_foreign_toplevel_manager_v1*>(
        bindGlobal(conn, zwlr_foreign_toplevel_manager_v1_interface, kManagerVersion,
                   &conn.windowManagerName, &conn.windowManagerVersion));
    // Without a manager, conn.windowManager is left untouched and no listener is added.
    if (!manager) return;
    conn.windowManager = reinterpret_cast<wl_proxy*>(manager);
    // Added before control returns to event dispatch: libwayland discards events for a proxy
    // without a listener, and the toplevels already open are announced right after the bind.
    zwlr_foreign_toplevel_manager_v1_add_listener(manager, &managerListener, &conn);
}

// Needs conn.windowManager to be set still. Handles are objects of their own that outlive the
// manager, so each is destroyed explicitly. The toplevel table is not cleared here.
void unbind(Connection& conn) {
    for (auto& [h, id] : conn.handles)
        zwlr_foreign_toplevel_handle_v1_destroy(reinterpret_cast<Handle*>(h));
    conn.handles.clear();
    zwlr_foreign_toplevel_manager_v1_destroy(managerOf(conn));
}

// The request must name a seat, so without one nothing is sent. True means the request was queued,
// not that the window became active; that shows only in a later state event and its done.
bool activate(Connection& conn, ToplevelId id) {
    if (!conn.seat) return false;
    zwlr_foreign_toplevel_handle_v1_activate(handleOf(conn, id), conn.seat);
    return true;
}

// Only asks: the client may keep its window open, for instance to offer saving. The toplevel stays
// in the table until its closed event arrives.
bool close(Connection& conn, ToplevelId id) {
    zwlr_foreign_toplevel_handle_v1_close(handleOf(conn, id));
    return true;
}

bool setFullscreen(Connection& conn, ToplevelId id, bool fullscreen) {
    // A request newer than the bound version is a protocol error, which ends the whole connection,
    // so an older manager is refused here.
    if (conn.windowManagerVersion < ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_SET_FULLSCREEN_SINCE_VERSION)
        return false;
    // The null output leaves the choice of screen to the compositor.
    if (fullscreen)
        zwlr_foreign_toplevel_handle_v1_set_fullscreen(handleOf(conn, id), nullptr);
    else
        zwlr_foreign_toplevel_handle_v1_unset_fullscreen(handleOf(conn, id));
    return true;
}

}  // namespace

// Positional like the listeners: the entries must follow the order of WindowSource's members, and
// nullptr marks what this source does not supply.
extern const WindowSource kWlrToplevels = {
    "the wlroots toplevel list",
    "zwlr_foreign_toplevel_manager_v1",
    nullptr,
    nullptr,
    false,
    bind,
    unbind,
    activate,
    close,
    setFullscreen,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace plat::wayland
