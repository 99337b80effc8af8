// Internal: the process's connection to the Wayland compositor and the globals the platform
// uses. The foreign-toplevel events feed the toplevel table (toplevels.h); requests on a
// toplevel (bring to front, close, full screen) go out through its handle.
//
// A compositor that goes away ends the connection: the table is emptied (its toplevels went
// with it), dispatchSession returns false with the reason in error, and the caller may connect
// again when a compositor appears.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "toplevels.h"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_output;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;
struct zwp_virtual_keyboard_manager_v1;

namespace plat::wayland {

// One output as wl_output describes it; the size is that of its current mode, in pixels.
struct Output {
    wl_output* output = nullptr;
    std::uint32_t name = 0;  // registry name
    int modeWidth = 0, modeHeight = 0;
    int transform = 0;  // wl_output transform: odd values (90°, 270°, flipped too) swap the sides
    int scale = 1;
};

// Listeners point at this object: keep it where it is while connected (no copies, no moves).
struct Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    std::uint32_t seatName = 0;  // registry names, to notice the globals going away
    zwlr_foreign_toplevel_manager_v1* toplevelManager = nullptr;
    std::uint32_t toplevelManagerName = 0;
    std::uint32_t toplevelManagerVersion = 0;
    std::vector<std::pair<zwlr_foreign_toplevel_handle_v1*, ToplevelId>> handles;
    std::vector<Output> outputs;  // in the order the compositor announced them
    zwlr_virtual_pointer_manager_v1* pointerManager = nullptr;
    zwlr_virtual_pointer_v1* pointer = nullptr;  // made on the first tap (pointer.h)
    zwp_virtual_keyboard_manager_v1* keyboardManager = nullptr;  // keyboard.h
    ToplevelTable toplevels;
    std::string error;  // why the last call failed

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

// Connects to the compositor named by name (a socket name in $XDG_RUNTIME_DIR or an absolute
// path; null: $WAYLAND_DISPLAY), binds the globals and waits (at most timeoutMs) until the
// compositor has described its toplevels. false with the reason in error.
bool connectSession(Connection& conn, const char* name, int timeoutMs = 5000);
void disconnectSession(Connection& conn);
bool isConnected(const Connection& conn);
// The descriptor to wait on for events; -1 when not connected.
int sessionFd(const Connection& conn);

// Reads and handles the events that arrive within timeoutMs (0: only those waiting).
// false when the connection is lost (error says why).
bool dispatchSession(Connection& conn, int timeoutMs);
// Handles events until done() holds, at most timeoutMs. false on timeout or a lost connection
// (error says which).
bool dispatchUntil(Connection& conn, int timeoutMs, const std::function<bool()>& done);
// Waits until the compositor has handled every request sent so far and its answers have been
// handled here. false on timeout or a lost connection.
bool syncSession(Connection& conn, int timeoutMs);
// The time stamp of a request that carries one (keys, pointer): milliseconds of the monotonic
// clock, wrapping, as compositors stamp their own input events.
std::uint32_t eventTimeMs();
// Sends the requests queued so far without waiting: what a full socket does not take goes out
// with the next dispatch. false when the connection is lost.
bool flushSession(Connection& conn);

// The compositor's process, as the kernel tells it for the socket's other end; 0 when not
// connected. Services that claim to be the compositor's (on D-Bus) are checked against it.
std::uint32_t compositorProcessId(const Connection& conn);

// Whether the compositor lists its toplevels; without that no foreground program is known.
bool hasToplevelList(const Connection& conn);
// The message a program shows at start when the list is missing.
std::string missingToplevelListMessage();

// The screen: the first output's size in the compositor's logical units (turned by its
// transform, divided by its scale), which is what the pointer's absolute motion spans.
// false while no output has told its mode.
bool screenSize(const Connection& conn, int& width, int& height);

// Requests to the compositor, which decides; the table changes when its events say so.
// false when the toplevel is unknown or the compositor lacks the request.
bool activateToplevel(Connection& conn, ToplevelId id);
bool closeToplevel(Connection& conn, ToplevelId id);
bool setToplevelFullscreen(Connection& conn, ToplevelId id, bool fullscreen);

}  // namespace plat::wayland
