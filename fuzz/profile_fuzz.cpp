// libFuzzer target: a profile image of any bytes, then a stream of field reads and writes.
// The buffer must never be read or written outside its 2000 bytes, must keep zero bytes after
// its stored data, and a saved image must load back to the same profile.
//
// Input: 2 bytes image length (little-endian), the image, then operations of
//   kind (even: get, odd: set), field (signed byte), text length, text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "shared/profile.h"

namespace {

void checkInvariant(const kw::ProfileBuffer& buffer) {
    if (buffer.storedLength > kw::kMaxStoredLength) std::abort();
    for (std::size_t i = buffer.storedLength; i < buffer.bytes.size(); ++i)
        if (buffer.bytes[i] != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::size_t imageLength = data[0] | static_cast<std::size_t>(data[1]) << 8;
    std::span<const std::uint8_t> rest(data + 2, size - 2);
    if (imageLength > rest.size()) imageLength = rest.size();

    static kw::ProfileBuffer buffer;  // static: big, and reused as the programs reuse theirs
    int flags = kw::loadProfileImage(buffer, rest.first(imageLength));
    checkInvariant(buffer);
    rest = rest.subspan(imageLength);

    while (rest.size() >= 3) {
        bool set = (rest[0] & 1) != 0;
        int field = static_cast<std::int8_t>(rest[1]);
        std::size_t length = std::min<std::size_t>(rest[2], rest.size() - 3);
        std::string_view text(reinterpret_cast<const char*>(rest.data() + 3), length);
        rest = rest.subspan(3 + length);
        if (set) {
            std::size_t before = buffer.storedLength;
            bool done = kw::setProfileField(buffer, field, text);
            if (!done && buffer.storedLength != before) std::abort();
            std::string_view cut = text.substr(0, std::min(text.find('\0'), text.size()));
            if (done && !cut.empty() && kw::getProfileField(buffer, field) != cut) std::abort();
        } else {
            std::string_view got = kw::getProfileField(buffer, field);
            if (!got.empty() &&
                (got.data() < reinterpret_cast<const char*>(buffer.bytes.data()) ||
                 got.data() + got.size() >
                     reinterpret_cast<const char*>(buffer.bytes.data()) + buffer.storedLength))
                std::abort();
        }
        checkInvariant(buffer);
    }

    if (buffer.storedLength > 0) {
        std::string image = kw::profileImage(buffer, flags & 3);
        static kw::ProfileBuffer reloaded;
        kw::loadProfileImage(reloaded, std::span(reinterpret_cast<const std::uint8_t*>(image.data()),
                                                 image.size()));
        if (reloaded.storedLength != buffer.storedLength) std::abort();
        for (int n = 0; n < 34; ++n)
            if (kw::getProfileField(reloaded, n) != kw::getProfileField(buffer, n)) std::abort();
    }
    return 0;
}
