#include "connection.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>

#include "wlr-foreign-toplevel-management-unstable-v1-client.h"
#include "virtual-keyboard-unstable-v1-client.h"
#include "wlr-virtual-pointer-unstable-v1-client.h"

namespace plat::wayland {

namespace {

// The newest versions whose requests and events we know.
constexpr std::uint32_t kToplevelManagerVersion = 3;
constexpr std::uint32_t kSeatVersion = 5;
constexpr std::uint32_t kPointerManagerVersion = 1;
constexpr std::uint32_t kOutputVersion = 2;

ToplevelId idOf(const Connection& conn, zwlr_foreign_toplevel_handle_v1* handle) {
    for (const auto& [h, id] : conn.handles)
        if (h == handle) return id;
    return 0;
}

zwlr_foreign_toplevel_handle_v1* handleOf(const Connection& conn, ToplevelId id) {
    for (const auto& [h, i] : conn.handles)
        if (i == id) return h;
    return nullptr;
}

Connection& connOf(void* data) { return *static_cast<Connection*>(data); }

void handleTitle(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* title) {
    Connection& conn = connOf(data);
    onTitle(conn.toplevels, idOf(conn, handle), title ? title : "");
}

void handleAppId(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* appId) {
    Connection& conn = connOf(data);
    onAppId(conn.toplevels, idOf(conn, handle), appId ? appId : "");
}

void handleOutputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void handleOutputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}

void handleState(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states) {
    Connection& conn = connOf(data);
    // The array holds 32-bit values; a trailing partial value is ignored.
    std::vector<std::uint32_t> values(states->size / sizeof(std::uint32_t));
    if (!values.empty()) std::memcpy(values.data(), states->data, values.size() * sizeof(std::uint32_t));
    onState(conn.toplevels, idOf(conn, handle), values.data(), values.size());
}

void handleDone(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    Connection& conn = connOf(data);
    onDone(conn.toplevels, idOf(conn, handle));
}

void handleClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    Connection& conn = connOf(data);
    onClosed(conn.toplevels, idOf(conn, handle));
    std::erase_if(conn.handles, [handle](const auto& p) { return p.first == handle; });
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
}

void handleParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

const zwlr_foreign_toplevel_handle_v1_listener handleListener = {
    handleTitle, handleAppId, handleOutputEnter, handleOutputLeave,
    handleState, handleDone,  handleClosed,      handleParent,
};

void managerToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                     zwlr_foreign_toplevel_handle_v1* handle) {
    Connection& conn = connOf(data);
    conn.handles.emplace_back(handle, onToplevelCreated(conn.toplevels));
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handleListener, &conn);
}

void forgetToplevels(Connection& conn) {
    for (auto& [h, id] : conn.handles) zwlr_foreign_toplevel_handle_v1_destroy(h);
    conn.handles.clear();
    clearToplevels(conn.toplevels);
}

// The list ended (finished, or its global withdrawn): its toplevels end with it.
void dropToplevelManager(Connection& conn) {
    zwlr_foreign_toplevel_manager_v1_destroy(conn.toplevelManager);
    conn.toplevelManager = nullptr;
    conn.toplevelManagerName = 0;
    forgetToplevels(conn);
}

void managerFinished(void* data, zwlr_foreign_toplevel_manager_v1*) {
    dropToplevelManager(connOf(data));
}

const zwlr_foreign_toplevel_manager_v1_listener managerListener = {managerToplevel,
                                                                   managerFinished};

Output* outputOf(Connection& conn, wl_output* output) {
    for (auto& o : conn.outputs)
        if (o.output == output) return &o;
    return nullptr;
}

void outputGeometry(void* data, wl_output* output, std::int32_t, std::int32_t, std::int32_t,
                    std::int32_t, std::int32_t, const char*, const char*, std::int32_t transform) {
    if (Output* o = outputOf(connOf(data), output)) o->transform = transform;
}

void outputMode(void* data, wl_output* output, std::uint32_t flags, std::int32_t width,
                std::int32_t height, std::int32_t) {
    Output* o = outputOf(connOf(data), output);
    if (o && (flags & WL_OUTPUT_MODE_CURRENT)) {
        o->modeWidth = width;
        o->modeHeight = height;
    }
}

void outputDone(void*, wl_output*) {}

void outputScale(void* data, wl_output* output, std::int32_t factor) {
    if (Output* o = outputOf(connOf(data), output)) o->scale = factor > 0 ? factor : 1;
}

const wl_output_listener outputListener = {outputGeometry, outputMode, outputDone, outputScale};

void registryGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                    std::uint32_t version) {
    Connection& conn = connOf(data);
    if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0 &&
        !conn.toplevelManager) {
        conn.toplevelManagerVersion = std::min(version, kToplevelManagerVersion);
        conn.toplevelManager = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
            registry, name, &zwlr_foreign_toplevel_manager_v1_interface,
            conn.toplevelManagerVersion));
        conn.toplevelManagerName = name;
        zwlr_foreign_toplevel_manager_v1_add_listener(conn.toplevelManager, &managerListener,
                                                      &conn);
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0 &&
               !conn.pointerManager) {
        conn.pointerManager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface,
                             std::min(version, kPointerManagerVersion)));
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0 &&
               !conn.keyboardManager) {
        conn.keyboardManager = static_cast<zwp_virtual_keyboard_manager_v1*>(wl_registry_bind(
            registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        Output o;
        o.output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface,
                                                            std::min(version, kOutputVersion)));
        o.name = name;
        conn.outputs.push_back(o);
        wl_output_add_listener(o.output, &outputListener, &conn);
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !conn.seat) {
        conn.seat = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, kSeatVersion)));
        conn.seatName = name;
    }
}

void registryGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    Connection& conn = connOf(data);
    std::erase_if(conn.outputs, [name](const Output& o) {
        if (o.name != name) return false;
        wl_output_destroy(o.output);
        return true;
    });
    if (conn.seat && name == conn.seatName) {
        wl_seat_destroy(conn.seat);
        conn.seat = nullptr;
        conn.seatName = 0;
    }
    if (conn.toplevelManager && name == conn.toplevelManagerName) dropToplevelManager(conn);
}

const wl_registry_listener registryListener = {registryGlobal, registryGlobalRemove};

bool lost(Connection& conn) {
    int code = wl_display_get_error(conn.display);
    conn.error = code == EPROTO ? "the compositor ended the connection for a protocol error"
                                : "the connection to the compositor was lost";
    forgetToplevels(conn);
    return false;
}

void syncDone(void* data, wl_callback* callback, std::uint32_t) {
    *static_cast<bool*>(data) = true;
    wl_callback_destroy(callback);
}

const wl_callback_listener syncListener = {syncDone};

}  // namespace

bool connectSession(Connection& conn, const char* name, int timeoutMs) {
    disconnectSession(conn);
    conn.display = wl_display_connect(name);
    if (!conn.display) {
        const char* shown = name ? name : std::getenv("WAYLAND_DISPLAY");
        conn.error = std::string("no Wayland compositor answers at ") +
                     (shown && *shown ? shown : "wayland-0");
        return false;
    }
    conn.registry = wl_display_get_registry(conn.display);
    wl_registry_add_listener(conn.registry, &registryListener, &conn);
    // The first answer lists the globals; the second the toplevels announced on binding.
    if (!syncSession(conn, timeoutMs) || !syncSession(conn, timeoutMs)) {
        std::string why = conn.error;
        disconnectSession(conn);
        conn.error = why;
        return false;
    }
    return true;
}

void disconnectSession(Connection& conn) {
    if (!conn.display) return;
    forgetToplevels(conn);
    if (conn.toplevelManager) zwlr_foreign_toplevel_manager_v1_destroy(conn.toplevelManager);
    if (conn.pointer) zwlr_virtual_pointer_v1_destroy(conn.pointer);
    for (auto& o : conn.outputs) wl_output_destroy(o.output);
    conn.outputs.clear();
    if (conn.pointerManager) zwlr_virtual_pointer_manager_v1_destroy(conn.pointerManager);
    if (conn.keyboardManager) zwp_virtual_keyboard_manager_v1_destroy(conn.keyboardManager);
    if (conn.seat) wl_seat_destroy(conn.seat);
    if (conn.registry) wl_registry_destroy(conn.registry);
    wl_display_disconnect(conn.display);
    conn.display = nullptr;
    conn.registry = nullptr;
    conn.seat = nullptr;
    conn.toplevelManager = nullptr;
    conn.pointer = nullptr;
    conn.pointerManager = nullptr;
    conn.keyboardManager = nullptr;
    conn.seatName = conn.toplevelManagerName = conn.toplevelManagerVersion = 0;
}

bool isConnected(const Connection& conn) {
    return conn.display && wl_display_get_error(conn.display) == 0;
}

int sessionFd(const Connection& conn) {
    return conn.display ? wl_display_get_fd(conn.display) : -1;
}

bool dispatchSession(Connection& conn, int timeoutMs) {
    if (!conn.display) {
        conn.error = "not connected to a compositor";
        return false;
    }
    wl_display* d = conn.display;
    while (wl_display_prepare_read(d) != 0)
        if (wl_display_dispatch_pending(d) < 0) return lost(conn);
    // Requests still queued go out first: the answers we wait for depend on them.
    while (wl_display_flush(d) < 0) {
        if (errno != EAGAIN) {
            wl_display_cancel_read(d);
            return lost(conn);
        }
        pollfd out{wl_display_get_fd(d), POLLOUT, 0};
        if (poll(&out, 1, timeoutMs) <= 0) break;
    }
    pollfd in{wl_display_get_fd(d), POLLIN, 0};
    int ready = poll(&in, 1, timeoutMs);
    if (ready > 0) {
        if (wl_display_read_events(d) < 0) return lost(conn);
    } else {
        wl_display_cancel_read(d);
    }
    if (wl_display_dispatch_pending(d) < 0) return lost(conn);
    return true;
}

bool dispatchUntil(Connection& conn, int timeoutMs, const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            conn.error = "the compositor did not answer in time";
            return false;
        }
        if (!dispatchSession(conn, static_cast<int>(left))) return false;
    }
    return true;
}

bool syncSession(Connection& conn, int timeoutMs) {
    if (!conn.display) {
        conn.error = "not connected to a compositor";
        return false;
    }
    bool done = false;
    wl_callback* callback = wl_display_sync(conn.display);
    wl_callback_add_listener(callback, &syncListener, &done);
    if (dispatchUntil(conn, timeoutMs, [&done] { return done; })) return true;
    // A destroyed proxy's late answer is dropped, so done is never written after return.
    wl_callback_destroy(callback);
    return false;
}

std::uint32_t eventTimeMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

bool flushSession(Connection& conn) {
    return wl_display_flush(conn.display) >= 0 || errno == EAGAIN;
}

bool hasToplevelList(const Connection& conn) { return conn.toplevelManager != nullptr; }

std::string missingToplevelListMessage() {
    return "The compositor does not tell which program is in front "
           "(it lacks zwlr_foreign_toplevel_manager_v1): only the default profile applies.";
}

std::uint32_t compositorProcessId(const Connection& conn) {
    ucred cred{};
    socklen_t size = sizeof cred;
    if (!conn.display ||
        getsockopt(wl_display_get_fd(conn.display), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return 0;
    return cred.pid > 0 ? static_cast<std::uint32_t>(cred.pid) : 0;
}

bool screenSize(const Connection& conn, int& width, int& height) {
    if (conn.outputs.empty() || conn.outputs.front().modeWidth <= 0) return false;
    const Output& o = conn.outputs.front();
    bool turned = o.transform % 2 == 1;
    width = (turned ? o.modeHeight : o.modeWidth) / o.scale;
    height = (turned ? o.modeWidth : o.modeHeight) / o.scale;
    return true;
}

bool activateToplevel(Connection& conn, ToplevelId id) {
    zwlr_foreign_toplevel_handle_v1* h = handleOf(conn, id);
    if (!h || !conn.seat) return false;
    zwlr_foreign_toplevel_handle_v1_activate(h, conn.seat);
    return flushSession(conn);
}

bool closeToplevel(Connection& conn, ToplevelId id) {
    zwlr_foreign_toplevel_handle_v1* h = handleOf(conn, id);
    if (!h) return false;
    zwlr_foreign_toplevel_handle_v1_close(h);
    return flushSession(conn);
}

bool setToplevelFullscreen(Connection& conn, ToplevelId id, bool fullscreen) {
    zwlr_foreign_toplevel_handle_v1* h = handleOf(conn, id);
    if (!h || conn.toplevelManagerVersion < ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_SET_FULLSCREEN_SINCE_VERSION)
        return false;
    if (fullscreen)
        zwlr_foreign_toplevel_handle_v1_set_fullscreen(h, nullptr);
    else
        zwlr_foreign_toplevel_handle_v1_unset_fullscreen(h);
    return flushSession(conn);
}

}  // namespace plat::wayland
