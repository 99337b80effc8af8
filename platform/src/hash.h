// Internal: a small stable hash for naming per-device objects (runtime folders, shared
// memory). Not for security: names only need to differ between device roots and displays.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace plat::detail {

// 64-bit FNV-1a.
inline std::uint64_t stableHash(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (char c : bytes) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 0x100000001b3ull;
    }
    return h;
}

inline std::string hex16(std::uint64_t v) {
    static const char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = digits[v & 0xF];
    return out;
}

}  // namespace plat::detail
