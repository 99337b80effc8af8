// Reading the disabled-applications list and matching window titles against it.
#include "service/disabled_apps.h"

#include <algorithm>

#include "plat/files.h"
#include "plat/text.h"
#include "shared/settings.h"

namespace kw {

// Pulls one comma-framed line out of the mapped file and later looks titles up in it by plain
// substring search. Loading yields an owned string or nothing, and nothing means no title counts
// as disabled.
std::optional<std::u16string> parseDisabledList(std::span<const std::uint8_t> file) {
    static constexpr std::uint8_t opening[] = {'\r', '\n', ','};
    static constexpr std::uint8_t closing[] = {'\r', '\n'};
    auto open = std::search(file.begin(), file.end(), std::begin(opening), std::end(opening));
    if (open == file.end()) return std::nullopt;
    std::size_t start = static_cast<std::size_t>(open - file.begin());
    auto from = file.begin() + std::min(start + 3, file.size());
    // Starting past the opening bytes keeps their own CR LF from matching as the end.
    auto close = std::search(from, file.end(), std::begin(closing), std::end(closing));
    if (close == file.end()) return std::nullopt;
    // For "x\r\n,A,B,\r\n", open is 1 and close is 8, so the 7 characters "\r\n,A,B," are kept.
    std::size_t length = std::min(static_cast<std::size_t>(close - open), kMaxDisabledList);
    std::string_view text(reinterpret_cast<const char*>(file.data() + start), length);
    return plat::toUtf16(text);
}

bool isDisabledTitle(const std::optional<std::u16string>& list, std::u16string_view title) {
    if (!list || title.empty()) return false;
    // The commas force whole-entry matches: "Note" does not match ",Notes,". The last entry
    // therefore needs its trailing comma too.
    std::u16string framed = u",";
    framed += title;
    framed += u",";
    return list->find(framed) != std::u16string::npos;
}

std::optional<std::u16string> loadDisabledApps() {
    std::u16string path = dataFilePath(u"kwDisabledApps.txt");
    if (!plat::fileExists(path)) return std::nullopt;
    plat::Mapping mapping = plat::mapFileReadOnly(path);
    if (!plat::isValid(mapping)) return std::nullopt;
    std::optional<std::u16string> list;
    if (mapping.size != 0) list = parseDisabledList(std::span(mapping.data, mapping.size));
    // The list owns its converted text, so it outlives the mapping.
    plat::unmapFile(mapping);
    return list;
}

}  // namespace kw
