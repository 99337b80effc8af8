// Internal: the seam between the one Wayland backend and the compositor it runs on. Our own
// windows and messages, evdev buttons, the loop and the program-path rules are shared; what
// differs per compositor is three small capabilities, each an operations table that an
// adapter fills:
//   window source  the toplevels (title, app_id, process id where told, state) kept in the
//                  connection's table from the compositor's events, and the requests
//                  activate, close, full screen on and off, show the desktop;
//   injector       keys by keysym (whatever the user's layout), typed text, pointer taps;
//   output         orientation and power of the first output.
// For each capability the backend takes the first adapter of its list that the compositor
// actually answers (the globals it offers, its IPC socket), never guessing from its name;
// a missing operation is a null entry. The device host says at start which adapter serves
// each and what is missing (describeCapabilities), and the session check prints the same.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "capability.h"
#include "connection.h"

namespace plat::wayland {

struct WindowSource {
    const char* name;       // for people: "the wlroots toplevel list"
    const char* interface;  // the global it needs
    // A global every client of such a compositor sees, so that a missing grant can be told
    // from a compositor without the source; null: none. The remedy says what grants it.
    const char* hint;
    const char* remedy;
    bool tellsProcess;  // its toplevels carry their process ids
    // Binds the offered global and starts following the toplevels into conn.toplevels.
    void (*bind)(Connection& conn);
    // Ends following: destroys the global's proxy and the toplevels' (the table is the
    // caller's to empty).
    void (*unbind)(Connection& conn);
    bool (*activate)(Connection& conn, ToplevelId id);
    bool (*close)(Connection& conn, ToplevelId id);
    bool (*setFullscreen)(Connection& conn, ToplevelId id, bool fullscreen);  // null: cannot
    bool (*showDesktop)(Connection& conn, bool show);                          // null: cannot
    // A source that is no global (GNOME's, over D-Bus): whether this compositor serves it,
    // whether it lists the toplevels now, and the descriptor of its own that the loop watches
    // with the service that reads it (dispatchSession calls it). Null for a global's source.
    bool (*offered)(const Connection& conn);
    bool (*lists)(const Connection& conn);
    int (*fd)(const Connection& conn);
    bool (*service)(Connection& conn);
    // The remedy as it reads in this session, where it depends on it (null: remedy as it is).
    std::string (*remedyHere)(const Connection& conn);
};

// The descriptor of the window source's own (-1: none), for a loop to watch beside the
// connection's.
int windowSourceFd(const Connection& conn);

// The source's list ended (finished, its global withdrawn, the connection lost): it stops
// following and its toplevels end with it.
void dropWindowSource(Connection& conn);
// Where a source's toplevel closed: its proxy is forgotten (the source destroys it).
void forgetToplevelHandle(Connection& conn, wl_proxy* handle);
// The toplevel of a source's proxy; 0 when unknown.
ToplevelId toplevelOfHandle(const Connection& conn, wl_proxy* handle);

// What to do where no window source answers: the grant of a source whose compositor this is
// (its hint global is offered), else a compositor that offers one.
std::string windowSourceRemedy(const Connection& conn);

// What grants KWin's restricted interfaces to our programs (both KWin adapters need it).
inline constexpr const char* kKdeGrantRemedy =
    "install keyWarden's package (its desktop entries let KWin grant "
    "org_kde_plasma_window_management and org_kde_kwin_fake_input to its programs), then log "
    "in again";

// The window sources in order of preference.
const std::vector<const WindowSource*>& windowSources();
// The first source whose global the compositor offers; null when none.
const WindowSource* chooseWindowSource(const Connection& conn);

// Output control works on the compositor's outputs through connections of its own (rotation
// and power are rare: the rotate tool, an action). Each operation asks the adapters in order.
struct OutputControl {
    const char* name;  // for people: "output management"
    bool (*canTurn)();               // the compositor turns the first output through it now
    bool (*turn)(int transform);     // wl_output transform; false when refused or not offered
    bool (*hasPower)();              // null: no power control
    bool (*power)(bool& on);
    bool (*setPower)(bool on);
};
const std::vector<const OutputControl*>& outputControls();

struct Injection;
// The capabilities of the session on conn as the tables choose them: foreground program,
// per-program identity, window actions, rotation, display power, and, with inj (the device
// host's, started), key injection and taps as they started; without inj, as they would be
// chosen from conn's globals.
std::vector<CapabilityState> sessionCapabilities(Connection& conn, const Injection* inj);
// One line: what serves each capability, then what is missing and what to do.
std::string capabilityLine(const std::vector<CapabilityState>& states);

}  // namespace plat::wayland
