// Internal: text on the device host's line protocol (names, window classes and titles)
// travels as the hex digits of its UTF-8 bytes, "-" for empty text, so any text is one word
// that cannot break a line or split into two words.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

std::string hexWord(std::string_view bytes);
// False for a word that is not whole hex pairs (or "-"), or that holds more than maxBytes.
bool fromHexWord(std::string_view word, std::string& bytes, std::size_t maxBytes);

}  // namespace plat
