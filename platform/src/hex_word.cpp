// The hex words of the device host's line protocol (hex_word.h).
#include "hex_word.h"

namespace plat {

namespace {

// Upper case is accepted too, though hexWord writes only lower case. The -1 marks a character that
// is no hex digit.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string hexWord(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    // Unsigned, so that b >> 4 stays within 0..15; a negative char would index before the table.
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 0xF];
    }
    return hex.empty() ? "-" : hex;
}

bool fromHexWord(std::string_view word, std::string& bytes, std::size_t maxBytes) {
    bytes.clear();
    if (word == "-") return true;
    // Empty text travels as "-", so an empty word is an error. The limit counts decoded bytes:
    // with maxBytes 2, "616263" is refused.
    if (word.empty() || word.size() % 2 != 0 || word.size() / 2 > maxBytes) return false;
    for (std::size_t i = 0; i < word.size(); i += 2) {
        int hi = hexDigit(word[i]), lo = hexDigit(word[i + 1]);
        // After a failure here, bytes keeps the pairs decoded so far.
        if (hi < 0 || lo < 0) return false;
        bytes += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

}  // namespace plat
