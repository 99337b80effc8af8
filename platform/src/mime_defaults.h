// Internal: the desktop's default application for a MIME type, as XDG's MIME application rules
// name it: the [Default Applications] of the mimeapps.list files (the user's configuration
// first, desktop-specific files before general ones), then any installed application that
// says it handles the type (the [MIME Cache] of mimeinfo.cache in the application folders).
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The desktop-file ids a group of an INI text gives key: the ';' list of key's value in
// [group]; empty when the group or key is missing.
std::vector<std::string> listedIds(std::string_view iniText, std::string_view group,
                                   std::string_view key);

// The files to read, most important first: for each config folder ($XDG_CONFIG_HOME, then
// $XDG_CONFIG_DIRS) and then each application folder, "<desktop>-mimeapps.list" for every
// desktop of XDG_CURRENT_DESKTOP (lower case) before "mimeapps.list".
std::vector<std::string> mimeappsFiles();

// The path of the desktop entry of the first listed application for mime that is installed
// (its file is in an application folder and is not hidden) and whose Exec names a program
// that is found; "" when none is.
std::string defaultApplicationEntry(std::string_view mime);

}  // namespace plat
