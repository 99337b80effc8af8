// Internal: a number written as text, as the device host's lines and the registry's tables
// write it. The whole text must be the number: no sign where the type has none, no blanks,
// nothing after it, and a value that does not fit the type is refused rather than cut.
#pragma once
#include <charconv>
#include <string_view>

namespace plat {

template <typename T>
bool parseNumber(std::string_view text, T& value, int base = 10) {
    if (text.empty()) return false;
    T parsed{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed, base);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    value = parsed;
    return true;
}

// Decimal, or hexadecimal after "0x" or "0X".
template <typename T>
bool parseNumberOrHex(std::string_view text, T& value) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return parseNumber(text.substr(2), value, 16);
    return parseNumber(text, value);
}

}  // namespace plat
