#include "desktop_common.h"

#include <climits>
#include <string_view>
#include <unistd.h>

#include "plat/text.h"

namespace plat {

std::u16string cutText(std::u16string text, std::size_t maxChars) {
    if (text.size() <= maxChars) return text;
    text.resize(maxChars);
    if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
    return text;
}

std::u16string processModuleFileName(std::uint32_t processId) {
    if (processId == 0) return {};
    std::string link = "/proc/" + std::to_string(processId) + "/exe";
    std::string path(PATH_MAX, '\0');
    ssize_t n = readlink(link.c_str(), path.data(), path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
    path.resize(static_cast<std::size_t>(n));
    // A program replaced on disk while it runs is still that program.
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return fromUtf8(path);
}

}  // namespace plat
