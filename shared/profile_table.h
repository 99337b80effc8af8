// The profile table: one entry per application profile file, telling which program, window
// class and title the profile belongs to, read from the identity field of each file.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kw {

// The separator of identity parts (the section sign in Windows Latin-1).
inline constexpr char kSeparator = '\xA7';

struct ProfileEntry {
    std::u16string name;  // file name without ".cfg"
    std::u16string modulePath;
    std::u16string className;
    std::u16string windowTitle;
};

struct ProfileTable {
    std::vector<ProfileEntry> entries;
};

extern ProfileTable profileTable;

// The three parts of an identity "§§class§path§title", as 8-bit texts.
struct AppIdentity {
    std::string className;
    std::string modulePath;
    std::string windowTitle;
};

// Finds the identity in a whole profile file: from two bytes after the first 0xA7 to the next
// zero byte or the end; the next 0xA7 ends the class name, the one after it the path. Without
// that third separator the path is empty and the rest is the title. None when the file has no
// 0xA7 or the identity has no separator after the class name.
std::optional<AppIdentity> parseAppIdentity(std::span<const std::uint8_t> file);

// "§§class§path§title" narrowed to Windows Latin-1, each part cut to 259 characters.
std::string formatAppIdentity(std::u16string_view className, std::u16string_view modulePath,
                              std::u16string_view windowTitle);

// Whether a listed file name gets a table entry: ends in ".cfg" (any case) and does not
// contain "default" (exact case).
bool isProfileFileName(std::u16string_view name);

// Rebuilds the table from the profile files; returns the number of entries. A fault is logged
// as "** Exception: getAllConfig **" and leaves the entries completed so far.
int getAllConfig();

// Empties the table.
void releaseProfileTable();

}  // namespace kw
