// Internal: the windows GNOME Shell reports through keyWarden's shell extension, turned into
// the toplevel table (toplevels.h) that every query reads. The extension answers GetWindows
// with (id, title, wm_class, pid, focused, fullscreen, minimized) for each window, top of the
// stack first; a snapshot replaces the last one: new windows are created in the table, gone
// ones closed, the others updated. The focused window is the activated toplevel.
//
// Pure: tests feed it replies made by hand.
#pragma once
#include <dbus/dbus.h>

#include <cstdint>
#include <string>
#include <vector>

#include "toplevels.h"

namespace plat::wayland {

struct ShellWindow {
    std::uint64_t shellId = 0;  // the shell's own window id, unique while the shell runs
    std::string title, wmClass;
    std::uint32_t pid = 0;  // 0: not known
    bool focused = false, fullscreen = false, minimized = false;
};

// What the shell's windows are in our table: their toplevel ids.
struct ShellWindowIds {
    struct Entry {
        std::uint64_t shellId;
        ToplevelId id;
    };
    std::vector<Entry> entries;
};

// The longest title or class kept, in UTF-8 bytes, as the device host keeps for its windows.
inline constexpr std::size_t kMaxShellText = 8192;
// The most windows taken from one reply.
inline constexpr std::size_t kMaxShellWindows = 4096;

// GetWindows' reply or the Changed signal that carries the same list; false for a message of
// another shape (then windows is untouched). Texts
// longer than kMaxShellText are cut at a character's start, control characters become U+FFFD.
bool parseShellWindows(DBusMessage* reply, std::vector<ShellWindow>& windows);
// Makes the table show the snapshot.
void applyShellWindows(ToplevelTable& table, ShellWindowIds& ids,
                       const std::vector<ShellWindow>& windows);
// The shell's windows went away (the shell or the extension ended): the table empties.
void clearShellWindows(ToplevelTable& table, ShellWindowIds& ids);
// The shell's id of a toplevel; 0 for one the shell did not report.
std::uint64_t shellIdOf(const ShellWindowIds& ids, ToplevelId id);

}  // namespace plat::wayland
