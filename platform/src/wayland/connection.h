// Internal: a connection to the Wayland compositor: the globals it offers, its outputs and
// seat, and the toplevel table (toplevels.h) that the window source chosen for it
// (compositor.h) keeps from the compositor's events; requests on a toplevel (bring to front,
// close, full screen) go out through that source.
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
struct wl_proxy;
struct wl_interface;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;
struct zwp_virtual_keyboard_manager_v1;

namespace plat::wayland {

struct WindowSource;
struct ShellLink;

// A global the compositor offers, as its registry announced it.
struct Global {
    std::uint32_t name = 0;
    std::string interface;
    std::uint32_t version = 0;
};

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
    std::uint32_t seatCapabilities = 0;  // WL_SEAT_CAPABILITY_* as the seat last told them
    std::vector<Global> globals;  // everything offered, in the order announced
    std::vector<Output> outputs;  // in the order the compositor announced them
    // The window source that lists the toplevels (null: none the compositor answers), its
    // bound global and one proxy per toplevel; the source's file alone looks inside them.
    const WindowSource* windowSource = nullptr;
    wl_proxy* windowManager = nullptr;
    std::uint32_t windowManagerName = 0, windowManagerVersion = 0;
    std::vector<std::pair<wl_proxy*, ToplevelId>> handles;
    ShellLink* shell = nullptr;  // GNOME's source: its link to the shell extension
    bool showingDesktop = false;  // as the window source last reported it
    bool described = false;       // the first list of globals has arrived
    // Whether this connection follows the toplevels: connections of their own for input or
    // outputs do not (KWin lets one client follow its window list once).
    bool followsWindows = true;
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
// The message a program shows at start when the list is missing, with what to do.
std::string missingToplevelListMessage(const Connection& conn);

// The offered global of that interface; null when the compositor does not offer it.
const Global* offeredGlobal(const Connection& conn, const char* interface);
// Binds the offered global of interface's name at the lower of its version and maxVersion;
// null when it is not offered.
wl_proxy* bindGlobal(Connection& conn, const wl_interface& interface, std::uint32_t maxVersion,
                     std::uint32_t* name = nullptr, std::uint32_t* version = nullptr);

// The screen: the first output's size in the compositor's logical units (turned by its
// transform, divided by its scale), which is what the pointer's absolute motion spans.
// false while no output has told its mode.
bool screenSize(const Connection& conn, int& width, int& height);

// Requests to the compositor through the window source, which decides; the table changes
// when its events say so. false when the toplevel is unknown or the source lacks the request.
bool activateToplevel(Connection& conn, ToplevelId id);
bool closeToplevel(Connection& conn, ToplevelId id);
bool setToplevelFullscreen(Connection& conn, ToplevelId id, bool fullscreen);
// Shows the desktop (every window out of the way) or brings the windows back; false where the
// window source cannot.
bool showDesktop(Connection& conn, bool show);
// The proxy of a toplevel, for its window source; null when unknown.
wl_proxy* toplevelHandle(const Connection& conn, ToplevelId id);

}  // namespace plat::wayland
