// libFuzzer target: the identity reader of the profile table over any file bytes. Its parts
// never hold a zero byte, the class name never a separator, and they never exceed the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "shared/profile_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto identity = kw::parseAppIdentity(std::span(data, size));
    if (!identity) return 0;
    const std::string* parts[] = {&identity->className, &identity->modulePath, &identity->windowTitle};
    std::size_t total = 0;
    for (const std::string* part : parts) {
        if (part->find('\0') != std::string::npos) std::abort();
        total += part->size();
    }
    if (identity->className.find(kw::kSeparator) != std::string::npos) std::abort();
    if (total + 3 > size) std::abort();
    return 0;
}
