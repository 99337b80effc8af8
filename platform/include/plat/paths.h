// Device paths. "\My Documents\x" lies under the device root ($KW_DEVICE_ROOT, else
// $XDG_DATA_HOME/keywarden/device); a path starting with "/" is a host path used as it is.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace plat {

// Paths, class names and titles fit in 260 UTF-16 units including the terminator.
constexpr std::size_t kMaxPath = 260;

// Whether a name read from a file, used as one entry of a folder, stays in that folder: not
// empty, no separator ("\" or "/"), and not exactly "." or "..". Other dots are plain
// characters of a name ("Wait...", "a..b.mac").
inline bool isNameInFolder(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("\\/") == std::string_view::npos;
}

// The device root as an absolute host path (no trailing "/").
std::string deviceRoot();

// Host path for a device or host path. Components that do not exist with the exact case are
// matched case-insensitively. Refused (nullopt): empty paths, paths of kMaxPath units or more,
// relative paths, and ".." that would climb out of the device root.
std::optional<std::string> hostPath(std::u16string_view path);

// Device path ("\Windows\x") for a host path below the device root; other host paths are
// returned unchanged (as UTF-16).
std::u16string devicePath(std::string_view hostPath);

// Per-user folder for locks, sockets and shared objects of this device root and X display
// (created with mode 0700). Distinct device roots never share objects.
std::string runtimeDir();

}  // namespace plat
