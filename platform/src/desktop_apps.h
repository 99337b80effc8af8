// Internal: where the desktop's applications are (the XDG application folders) and which
// program a desktop entry starts, for the device host's Start Menu mirror and for naming the
// program of a window that only tells its app_id.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// "<data dir>/applications" of XDG_DATA_HOME (default ~/.local/share) and of every
// XDG_DATA_DIRS entry (default /usr/local/share:/usr/share), earlier ones first, each once;
// relative entries are ignored, as the XDG rules ask.
std::vector<std::string> applicationFolders();

// The user's data folder: XDG_DATA_HOME, else ~/.local/share; "" when neither is absolute.
std::string dataHome();

// The program that the Exec line of the desktop entry whose desktop-file id is
// "<appId>.desktop" starts, in the first application folder that has it (found on PATH when
// Exec names it bare), by the identity rules of launched commands (program_identity.h: the
// program behind env, a Flatpak's application, ...). "" when no folder has it, it is hidden
// (deleted), malformed or names no program that is found, and for an app_id that is no file
// name (empty, "." or "..", holding "/" or a control character), so that a client's app_id
// never reaches elsewhere.
std::string desktopEntryProgram(std::string_view appId);

// The program of a window known only by its app_id: its desktop entry's, else the installed
// Flatpak application of that id, else a program of that name on PATH; "" for none.
std::string appIdProgram(std::string_view appId);

}  // namespace plat
