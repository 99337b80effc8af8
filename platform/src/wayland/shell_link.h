// Internal: the link to keyWarden's GNOME Shell extension on the session bus, which reports the
// shell's windows (shell_windows.h) and performs four requests: activate, close, full screen
// on or off, show the desktop (and bring the windows back).
//
// Only the compositor's own process is believed: whoever owns the extension's bus name must be
// the process at the other end of our Wayland connection (the bus daemon tells a connection's
// process, the socket tells the compositor's). Another program that claims the name is
// refused: its windows and signals are ignored and no request goes to it.
//
// The extension signals Changed with the window list on every change; the link only keeps
// the last signal, and the next query reads its list once (refreshShellWindows), so a flood of
// signals costs a wake-up each and no more. The list is asked for (GetWindows) only at first
// and where a signal carries none. The name going away (extension disabled or removed, shell restarting) empties the
// table; when it comes back, the new owner is checked again.
#pragma once
#include <cstdint>
#include <string>

#include "bus.h"
#include "message.h"
#include "shell_windows.h"
#include "toplevels.h"

namespace plat::wayland {

// The extension's two variants: GNOME Shell 45 and later load extensions as modules, the
// shells before as scripts.
inline constexpr const char* kShellExtensionUuid = "keywarden@quillworx.example";
inline constexpr const char* kShellModuleExtensionUuid = "keywarden45@quillworx.example";
inline constexpr const char* kShellBusName = "org.quillworx.KeyWarden.Shell";
inline constexpr const char* kShellObjectPath = "/org/quillworx/KeyWarden/Windows";
inline constexpr const char* kShellInterface = "org.quillworx.KeyWarden.Windows";

// Registered with libdbus by address: keep it where it is while open.
struct ShellLink {
    dbus::Bus bus;
    std::uint32_t compositorPid = 0;
    std::string owner;      // the checked unique name of the extension; empty: none answers
    std::string refused;    // a unique name that claimed the name and is not the compositor
    bool stale = true;      // the list changed since it was read (or was never read)
    dbus::Message latest;   // the owner's last Changed signal not yet read
    ShellWindowIds ids;
    ToplevelTable* table = nullptr;  // the table the windows go to

    ShellLink() = default;
    ShellLink(const ShellLink&) = delete;
    ShellLink& operator=(const ShellLink&) = delete;
};

// Opens the session bus and follows the extension's name; the windows go to table. false
// when there is no session bus (error in link.bus.error).
bool openShellLink(ShellLink& link, std::uint32_t compositorPid, ToplevelTable& table);
void closeShellLink(ShellLink& link);
// Whether the compositor's extension answers now (asks the bus when not known).
bool shellAnswers(ShellLink& link);
// Reads the window list when it changed since the last read. false when the extension does
// not answer (the table is then empty).
bool refreshShellWindows(ShellLink& link);
// The descriptor to wait on and its service (signals, the name's changes), never blocking;
// false when the session bus went away.
int shellLinkFd(const ShellLink& link);
bool serviceShellLink(ShellLink& link);

// The variant that a shell of that version (org.gnome.Shell's ShellVersion, "43.9") loads;
// the older one for a version not told.
const char* shellExtensionFor(const std::string& shellVersion);
// The running shell's version, asked on the session bus; empty when it does not answer.
std::string runningShellVersion(dbus::Bus& bus);

// The requests; false when the extension does not answer or the window is gone.
bool shellActivate(ShellLink& link, ToplevelId id);
bool shellClose(ShellLink& link, ToplevelId id);
bool shellSetFullscreen(ShellLink& link, ToplevelId id, bool on);
// show: the windows out of the way; !show: back.
bool shellShowDesktop(ShellLink& link, bool show);

}  // namespace plat::wayland
