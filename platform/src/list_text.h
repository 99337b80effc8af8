// Internal: the plain text of key files (mimeapps.list, an icon theme's index.theme): values
// trimmed of blanks and line ends, and lists of them split at one separator.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace plat {

inline std::string_view trimmedText(std::string_view s) {
    constexpr std::string_view kBlanks = " \t\r";
    std::size_t a = s.find_first_not_of(kBlanks);
    if (a == std::string_view::npos) return {};
    return s.substr(a, s.find_last_not_of(kBlanks) - a + 1);
}

// The items between separators, each trimmed; empty items are left out.
inline std::vector<std::string> splitTrimmed(std::string_view text, char separator) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find(separator, at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view item = trimmedText(text.substr(at, end - at));
        if (!item.empty()) out.emplace_back(item);
        at = end + 1;
    }
    return out;
}

}  // namespace plat
