// Internal: the session's toplevels as the compositor's foreign-toplevel events describe them.
// Events in, state out: the connection calls the on* functions in the order the events arrive
// and every query reads the table, so no query waits for the compositor. The table needs no
// compositor, which lets tests drive it with plain event sequences.
//
// A toplevel's title, app_id and state take effect together at its done event, as the
// protocol asks; what arrived since the last done is pending and invisible to queries.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat::wayland {

// Our own number for a toplevel, never 0 and never reused within a process, so a stale one
// names nothing instead of another program's window.
using ToplevelId = std::uint32_t;

struct ToplevelProperties {
    std::string title;   // UTF-8, as the client set it
    std::string appId;
    std::uint32_t pid = 0;  // the client's process where the compositor tells it; 0 unknown
    bool activated = false;
    bool fullscreen = false;
    bool maximized = false;
    bool minimized = false;
    // The shell keeps it for itself (a desktop, panel or dock): no application.
    bool desktopPart = false;
};

struct Toplevel {
    ToplevelId id = 0;
    ToplevelProperties current;  // what queries see
    ToplevelProperties pending;  // events since the last done
    bool announced = false;      // a done has arrived at least once
    // Order of the last activation (0: never activated); larger is more recent.
    std::uint64_t activatedAt = 0;
    std::uint64_t createdAt = 0;
};

struct ToplevelTable {
    std::vector<Toplevel> toplevels;  // in order of creation
    ToplevelId nextId = 1;
    std::uint64_t clock = 0;  // counts creations and activations
};

// The values of the protocol's state array.
enum class ToplevelState : std::uint32_t { maximized = 0, minimized = 1, activated = 2, fullscreen = 3 };

ToplevelId onToplevelCreated(ToplevelTable& table);
void onTitle(ToplevelTable& table, ToplevelId id, std::string_view title);
void onAppId(ToplevelTable& table, ToplevelId id, std::string_view appId);
void onProcessId(ToplevelTable& table, ToplevelId id, std::uint32_t pid);
// The protocol's array of 32-bit state values; unknown values are ignored.
void onState(ToplevelTable& table, ToplevelId id, const std::uint32_t* states, std::size_t count);
// What a window source tells of the shell's own windows (the state array does not).
void onDesktopPart(ToplevelTable& table, ToplevelId id, bool desktopPart);
void onDone(ToplevelTable& table, ToplevelId id);
void onClosed(ToplevelTable& table, ToplevelId id);
// The compositor went away: its toplevels went with it.
void clearToplevels(ToplevelTable& table);

// The announced toplevel, or null (unknown, closed, or no done yet).
const Toplevel* findToplevel(const ToplevelTable& table, ToplevelId id);
// The foreground toplevel: the activated one (the most recently activated when the compositor
// reports several, as with more than one seat); 0 when none is activated.
ToplevelId foregroundToplevel(const ToplevelTable& table);
// Announced toplevels, most recently activated first; those never activated follow, newest
// first, as a new window opens above the others.
std::vector<ToplevelId> toplevelsInOrder(const ToplevelTable& table);

}  // namespace plat::wayland
