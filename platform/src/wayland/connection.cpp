/*
 * Keeps one client connection to a compositor and turns its events into the fields of Connection.
 * connectSession opens the display, lets the registry listener collect globals, outputs and the
 * seat, and then binds the window source that fills the toplevel table. Events are read in
 * dispatchSession, on which dispatchUntil and syncSession are built, and the listeners receive the
 * Connection as their data pointer. Requests on a toplevel are checked against the table, passed
 * to the source and flushed. A lost connection empties the table but leaves the display for
 * disconnectSession to close.
 */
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

#include "compositor.h"
#include "virtual-keyboard-unstable-v1-client.h"
#include "wlr-virtual-pointer-unstable-v1-client.h"

namespace plat::wayland {

namespace {

// The newest versions whose requests and events we know.
constexpr std::uint32_t kSeatVersion = 5;
// outputListener fills the four events of version 2. libwayland aborts on an event whose handler
// is null, so a higher version needs its added handlers first.
constexpr std::uint32_t kOutputVersion = 2;

Connection& connOf(void* data) { return *static_cast<Connection*>(data); }

// Takes the first window source the compositor offers, once its globals are known; a source
// whose global comes later (a compositor that starts it late) is taken then.
void followWindowSource(Connection& conn) {
    if (conn.windowManager || conn.shell || !conn.followsWindows) return;  // bound, or not wanted
    // Until something is bound, a later call makes the choice anew, and the result is stored even
    // when it is null.
    conn.windowSource = chooseWindowSource(conn);
    if (conn.windowSource) conn.windowSource->bind(conn);
}

// The pointer goes into conn.outputs and holds only until that vector changes. This is why the
// listeners carry the Connection and look the output up by its proxy on each event.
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
    // A compositor may announce several modes for an output; only the one flagged as current sets
    // the size.
    if (o && (flags & WL_OUTPUT_MODE_CURRENT)) {
        o->modeWidth = width;
        o->modeHeight = height;
    }
}

// Each event is stored as it arrives, so the end of a batch needs no work.
void outputDone(void*, wl_output*) {}

void outputScale(void* data, wl_output* output, std::int32_t factor) {
    // screenSize divides by the scale, so a zero or negative factor is stored as 1.
    if (Output* o = outputOf(connOf(data), output)) o->scale = factor > 0 ? factor : 1;
}

const wl_output_listener outputListener = {outputGeometry, outputMode, outputDone, outputScale};

void seatCapabilities(void* data, wl_seat*, std::uint32_t capabilities) {
    connOf(data).seatCapabilities = capabilities;
}
void seatName(void*, wl_seat*, const char*) {}
const wl_seat_listener seatListener = {seatCapabilities, seatName};

void registryGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                    std::uint32_t version) {
    Connection& conn = connOf(data);
    // Recorded before anything else, because followWindowSource searches conn.globals and must
    // find the global just announced.
    conn.globals.push_back(Global{name, interface, version});
    if (std::strcmp(interface, wl_output_interface.name) == 0) {
        Output o;
        o.output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface,
                                                            std::min(version, kOutputVersion)));
        o.name = name;
        conn.outputs.push_back(o);
        wl_output_add_listener(o.output, &outputListener, &conn);
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !conn.seat) {
        // Only the first seat is bound; another one announced while it exists is merely recorded
        // among the globals.
        conn.seat = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, kSeatVersion)));
        conn.seatName = name;
        wl_seat_add_listener(conn.seat, &seatListener, &conn);
    } else if (conn.described) {
        // Before the first list is complete, globals are only recorded. Choosing earlier could
        // bind a less preferred source just because its global was announced first.
        followWindowSource(conn);
    }
}

// A removal carries only the registry name, so the names kept with the outputs, the seat and the
// window source tell what has gone.
void registryGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    Connection& conn = connOf(data);
    std::erase_if(conn.globals, [name](const Global& g) { return g.name == name; });
    std::erase_if(conn.outputs, [name](const Output& o) {
        // Output does not own its proxy, so the proxy is destroyed here as its entry is erased.
        if (o.name != name) return false;
        wl_output_destroy(o.output);
        return true;
    });
    if (conn.seat && name == conn.seatName) {
        wl_seat_destroy(conn.seat);
        conn.seat = nullptr;
        conn.seatName = 0;
    }
    if (conn.windowManager && name == conn.windowManagerName) dropWindowSource(conn);
}

const wl_registry_listener registryListener = {registryGlobal, registryGlobalRemove};

// Returns false in every case, so a caller can record the reason and fail in one statement. EPROTO
// means that the compositor rejected a request; other codes share the general message.
bool lost(Connection& conn) {
    int code = wl_display_get_error(conn.display);
    conn.error = code == EPROTO ? "the compositor ended the connection for a protocol error"
                                : "the connection to the compositor was lost";
    dropWindowSource(conn);
    return false;
}

void syncDone(void* data, wl_callback* callback, std::uint32_t) {
    *static_cast<bool*>(data) = true;
    wl_callback_destroy(callback);
}

const wl_callback_listener syncListener = {syncDone};

}  // namespace

bool connectSession(Connection& conn, const char* name, int timeoutMs) {
    // A connection still open is closed first, so a caller can reconnect with the same object; on
    // a fresh one this does nothing.
    disconnectSession(conn);
    conn.display = wl_display_connect(name);
    if (!conn.display) {
        // libwayland itself falls back to wayland-0 when no name is given and the variable is
        // unset, so the message names the socket that was tried.
        const char* shown = name ? name : std::getenv("WAYLAND_DISPLAY");
        conn.error = std::string("no Wayland compositor answers at ") +
                     (shown && *shown ? shown : "wayland-0");
        return false;
    }
    conn.registry = wl_display_get_registry(conn.display);
    wl_registry_add_listener(conn.registry, &registryListener, &conn);
    // The first answer lists the globals; the second the toplevels announced on binding
    // the window source.
    bool listed = syncSession(conn, timeoutMs);
    if (listed) {
        // Set before the source is chosen: from here on registryGlobal offers late globals to
        // followWindowSource itself.
        conn.described = true;
        followWindowSource(conn);
    }
    bool described = listed && syncSession(conn, timeoutMs);
    // A source that asks for each toplevel it hears of (KWin's) hears their state one answer
    // later still.
    auto unannounced = [&conn] {
        return std::any_of(conn.toplevels.toplevels.begin(), conn.toplevels.toplevels.end(),
                           [](const Toplevel& t) { return !t.announced; });
    };
    // The extra round trip is made only if some toplevel is still unannounced. One that stays so
    // afterwards does not fail the connection.
    if (described && unannounced()) described = syncSession(conn, timeoutMs);
    if (!described) {
        // The reason is copied so that it survives whatever the disconnect does to conn.error.
        std::string why = conn.error;
        disconnectSession(conn);
        conn.error = why;
        return false;
    }
    return true;
}

void disconnectSession(Connection& conn) {
    if (!conn.display) return;
    // The source is unbound first, while its proxies and the display still exist. Every other
    // proxy must likewise go before wl_display_disconnect, which frees the display they belong to.
    dropWindowSource(conn);
    conn.windowSource = nullptr;
    conn.globals.clear();
    conn.described = false;
    if (conn.pointer) zwlr_virtual_pointer_v1_destroy(conn.pointer);
    for (auto& o : conn.outputs) wl_output_destroy(o.output);
    conn.outputs.clear();
    if (conn.pointerManager) zwlr_virtual_pointer_manager_v1_destroy(conn.pointerManager);
    if (conn.keyboardManager) zwp_virtual_keyboard_manager_v1_destroy(conn.keyboardManager);
    if (conn.seat) wl_seat_destroy(conn.seat);
    if (conn.registry) wl_registry_destroy(conn.registry);
    wl_display_disconnect(conn.display);
    // The cleared pointers make a second call return at once and let connectSession start afresh.
    // followsWindows is the caller's choice and is kept.
    conn.display = nullptr;
    conn.registry = nullptr;
    conn.seat = nullptr;
    conn.pointer = nullptr;
    conn.pointerManager = nullptr;
    conn.keyboardManager = nullptr;
    conn.seatName = 0;
}

bool isConnected(const Connection& conn) {
    // A display error is permanent in libwayland: once set, only a new connection clears this
    // state.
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
    // prepare_read refuses while events are still queued, so those are handled first. Once it
    // succeeds, each way out must either read the events or cancel the read, or other readers of
    // this display would wait on it.
    while (wl_display_prepare_read(d) != 0)
        if (wl_display_dispatch_pending(d) < 0) return lost(conn);
    // Requests still queued go out first: the answers we wait for depend on them.
    while (wl_display_flush(d) < 0) {
        // EAGAIN means that the socket is full, so the loop waits until it can take more. Any
        // other error ends the connection, after the prepared read has been released.
        if (errno != EAGAIN) {
            wl_display_cancel_read(d);
            return lost(conn);
        }
        pollfd out{wl_display_get_fd(d), POLLOUT, 0};
        // When the socket stays full, the loop is left and reading goes on. The rest of the
        // requests stay queued for a later flush.
        if (poll(&out, 1, timeoutMs) <= 0) break;
    }
    pollfd in{wl_display_get_fd(d), POLLIN, 0};
    // poll gives 0 on a timeout and -1 when a signal interrupts it. Both cancel the read and count
    // as no events, not as a failure.
    int ready = poll(&in, 1, timeoutMs);
    if (ready > 0) {
        if (wl_display_read_events(d) < 0) return lost(conn);
    } else {
        wl_display_cancel_read(d);
    }
    // read_events only moves events into the queue; the listeners run here, on the calling thread.
    if (wl_display_dispatch_pending(d) < 0) return lost(conn);
    // A source with a channel of its own (D-Bus) is read with the compositor's events.
    if (conn.windowSource && conn.windowSource->service) conn.windowSource->service(conn);
    // True also when nothing arrived. The result of the source's service is not looked at, so
    // trouble on its channel does not count as a lost connection.
    return true;
}

bool dispatchUntil(Connection& conn, int timeoutMs, const std::function<bool()>& done) {
    // The deadline is fixed once, so a stream of unrelated events cannot keep extending the wait.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now()).count();
        // Whole milliseconds are counted: with 5000 allowed and 1200 spent, 3800 is passed on, and
        // less than one millisecond left is a timeout.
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
    // The compositor handles requests in order, so by the time this callback fires, the answers to
    // everything sent before it have been dispatched.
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
    // 12 s and 345678901 ns give 12000 + 345 = 12345. The cast keeps the low 32 bits, so the value
    // wraps after about 49.7 days.
    return static_cast<std::uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

bool flushSession(Connection& conn) {
    // conn.display must be set. The toplevel requests below get here only past hasToplevelList,
    // which is false once disconnectSession has cleared windowSource.
    return wl_display_flush(conn.display) >= 0 || errno == EAGAIN;
}

bool hasToplevelList(const Connection& conn) {
    if (!conn.windowSource) return false;
    // A chosen source is not yet a listing one. Where the source has no check of its own, its
    // bound global is the sign.
    return conn.windowSource->lists ? conn.windowSource->lists(conn) : conn.windowManager != nullptr;
}

std::string missingToplevelListMessage(const Connection& conn) {
    return "The compositor does not tell which program is in front (" +
           windowSourceRemedy(conn) + "): only the default profile applies.";
}

// The result points into conn.globals and becomes invalid when a registry event changes that list,
// so use it before dispatching again.
const Global* offeredGlobal(const Connection& conn, const char* interface) {
    for (const Global& g : conn.globals)
        if (g.interface == interface) return &g;
    return nullptr;
}

wl_proxy* bindGlobal(Connection& conn, const wl_interface& interface, std::uint32_t maxVersion,
                     std::uint32_t* name, std::uint32_t* version) {
    const Global* g = conn.registry ? offeredGlobal(conn, interface.name) : nullptr;
    if (!g) return nullptr;
    // An offered version 7 with a maxVersion of 3 binds 3. name and version are written only on
    // success, and the new proxy is the caller's to destroy.
    std::uint32_t v = std::min(g->version, maxVersion);
    if (name) *name = g->name;
    if (version) *version = v;
    return static_cast<wl_proxy*>(wl_registry_bind(conn.registry, g->name, &interface, v));
}

std::uint32_t compositorProcessId(const Connection& conn) {
    ucred cred{};
    socklen_t size = sizeof cred;
    if (!conn.display ||
        getsockopt(wl_display_get_fd(conn.display), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return 0;
    // The kernel reports 0 for a process that our pid namespace cannot see, which then reads as
    // unknown.
    return cred.pid > 0 ? static_cast<std::uint32_t>(cred.pid) : 0;
}

// A mode of 1080 by 1920 with transform 1 and scale 2 swaps its sides and gives 960 by 540. On
// false, width and height are left untouched.
bool screenSize(const Connection& conn, int& width, int& height) {
    if (conn.outputs.empty() || conn.outputs.front().modeWidth <= 0) return false;
    const Output& o = conn.outputs.front();
    bool turned = o.transform % 2 == 1;
    width = (turned ? o.modeHeight : o.modeWidth) / o.scale;
    height = (turned ? o.modeWidth : o.modeHeight) / o.scale;
    return true;
}

void dropWindowSource(Connection& conn) {
    // unbind runs while windowManager and handles are still filled, since the source needs them to
    // destroy its proxies; clearing them first would leak those. conn.windowSource itself stays
    // set, so windowSourceRemedy can still ask it what is needed.
    if (conn.windowSource && (conn.windowManager || conn.shell)) conn.windowSource->unbind(conn);
    conn.windowManager = nullptr;
    conn.windowManagerName = conn.windowManagerVersion = 0;
    conn.handles.clear();
    conn.showingDesktop = false;
    clearToplevels(conn.toplevels);
}

void forgetToplevelHandle(Connection& conn, wl_proxy* handle) {
    std::erase_if(conn.handles, [handle](const auto& p) { return p.first == handle; });
}

ToplevelId toplevelOfHandle(const Connection& conn, wl_proxy* handle) {
    for (const auto& [h, id] : conn.handles)
        if (h == handle) return id;
    return 0;
}

wl_proxy* toplevelHandle(const Connection& conn, ToplevelId id) {
    for (const auto& [h, i] : conn.handles)
        if (i == id) return h;
    return nullptr;
}

namespace {

// A toplevel the listing source knows, for a request on it.
bool requestable(const Connection& conn, ToplevelId id) {
    // A proxy is demanded only where a global is bound; a source reached through conn.shell may
    // have toplevels without one.
    return hasToplevelList(conn) && findToplevel(conn.toplevels, id) &&
           (!conn.windowManager || toplevelHandle(conn, id));
}

}  // namespace

// The steps stop at the first failure, so a flush follows only a request that the source accepted.
// True means that the request went out or is queued, not that the window has come to the front.
bool activateToplevel(Connection& conn, ToplevelId id) {
    return requestable(conn, id) && conn.windowSource->activate(conn, id) && flushSession(conn);
}

bool closeToplevel(Connection& conn, ToplevelId id) {
    return requestable(conn, id) && conn.windowSource->close(conn, id) && flushSession(conn);
}

bool setToplevelFullscreen(Connection& conn, ToplevelId id, bool fullscreen) {
    // The null test must stand before the call, as not every source has this request.
    return requestable(conn, id) && conn.windowSource->setFullscreen &&
           conn.windowSource->setFullscreen(conn, id, fullscreen) && flushSession(conn);
}

bool showDesktop(Connection& conn, bool show) {
    // Concerns no single toplevel, so a listing source is enough and no id is checked.
    return hasToplevelList(conn) && conn.windowSource->showDesktop &&
           conn.windowSource->showDesktop(conn, show) && flushSession(conn);
}

}  // namespace plat::wayland
