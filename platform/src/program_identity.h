// Internal: which program a window belongs to, as its user means it. The kernel names the
// executable, which for a script is its interpreter, for a sandboxed application a path inside
// the sandbox and for a bundle a folder made anew at every start. These rules turn what was
// read of a process (process_facts.h), or the command a desktop entry runs, into a path that
// names the application and stays the same across runs and updates. Everything else keeps its
// executable's path, so profiles made before keep matching. Pure functions.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop_entry.h"

namespace plat {

// What the identity rules read of a running process.
struct ProcessFacts {
    std::string exe;                         // /proc/PID/exe, "" when unknown
    std::vector<std::string> arguments;      // /proc/PID/cmdline, its own name first
    std::string cwd;                         // /proc/PID/cwd
    std::optional<std::string> flatpakInfo;  // the process's own /.flatpak-info
    std::string appImage;                    // $APPIMAGE of its environment
    std::string appDir;                      // $APPDIR of its environment
};

// The identity of a process, in this order: a Flatpak application's app folder
// "<installation>/app/<app id>"; an AppImage's image file, for the programs run from inside
// its mounted folder; for a known interpreter (Python, Perl, shells, Node, Ruby, ...) the
// script it runs, a relative one taken from its working folder; else the executable. A Snap's
// "/snap/NAME/REVISION/" becomes "/snap/NAME/current/". "" for an unknown executable.
std::string programIdentity(const ProcessFacts& facts);

// The identity of what a desktop entry's command starts, without a process to look at: the
// program behind env and similar launchers (nice, nohup, setsid, ...), a Flatpak application
// for "flatpak run ... APPID" (its installation from entryFolder, the entry's application
// folder, when that is an installation's exports), an interpreter's script when it is given
// with an absolute path, and the Snap rule. "" when the launched program is not found.
std::string launchedProgram(const Command& command, std::string_view entryFolder,
                            const FindProgram& find);

// The app folder of a Flatpak application id in installation: "" for an id that is not one.
std::string flatpakAppFolder(std::string_view installation, std::string_view appId);

// A path with "." and ".." components and repeated "/" resolved without asking the file
// system; "" for a relative one.
std::string normalPath(std::string_view path);

}  // namespace plat
