// Internal: reading a whole host file that someone else may have put there (desktop entries,
// the mirror's records): a regular file of bounded size, never blocking on a FIFO or device.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

namespace plat {

// The file's bytes; nullopt when it cannot be opened, is no regular file or holds more than
// limit bytes.
std::optional<std::string> readHostFile(const std::string& path, std::size_t limit);
// Whether path (links followed) is a regular file, or a folder.
bool isHostFile(const std::string& path);
bool isHostFolder(const std::string& path);

}  // namespace plat
