// Text conversions. Files hold 8-bit Windows Latin-1 (code page 1252); memory and platform
// calls use UTF-16; X11 and host paths use UTF-8.
#pragma once
#include <string>
#include <string_view>

namespace plat {

// Every byte has a cp1252 meaning; the five unassigned bytes map to the same code point.
std::u16string toUtf16(std::string_view ansi);
// A character outside cp1252 becomes "?".
std::string toAnsi(std::u16string_view text);

std::string toUtf8(std::u16string_view text);
// Invalid UTF-8 sequences become U+FFFD.
std::u16string fromUtf8(std::string_view utf8);

// Letter-case folding used for every case-insensitive comparison of names and paths.
std::u16string toLower(std::u16string_view text);
bool equalsNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace plat
