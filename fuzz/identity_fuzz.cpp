// libFuzzer target: the reader of a profile's application entry (window class, program path,
// window title) that macro playback uses, over arbitrary bytes. No text may exceed its room.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "driver/macro_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tapshim::ProfileIdentity id =
        tapshim::parseProfileIdentity(std::span<const std::uint8_t>(data, size));
    if (id.className.size() > tapshim::kMaxIdentityText ||
        id.path.size() > tapshim::kMaxIdentityText || id.title.size() > tapshim::kMaxIdentityText)
        std::abort();
    return 0;
}
