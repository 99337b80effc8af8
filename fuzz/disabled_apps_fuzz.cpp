// libFuzzer target: the kwDisabledApps.txt reader over any file bytes, and a title match
// against what it kept. The list is at most 999 characters and always opens with CR LF ",".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "service/disabled_apps.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto list = kw::parseDisabledList(std::span(data, size));
    if (!list) return 0;
    if (list->size() > kw::kMaxDisabledList || list->size() < 3 || list->compare(0, 3, u"\r\n,") != 0)
        std::abort();
    // A title from the input's first bytes.
    std::u16string title;
    for (std::size_t i = 0; i < size && i < 16 && data[i] != ','; ++i) title += static_cast<char16_t>(data[i]);
    bool found = kw::isDisabledTitle(list, title);
    if (found && (title.empty() || list->find(u"," + title + u",") == std::u16string::npos)) std::abort();
    return 0;
}
