/*
 * Turns the two registry texts into a lookup table and a path list, and supplies the built-in
 * table. Both parsers cut their text with split, whose parts are views into the caller's text, and
 * copy what they keep, so results outlive it. A bad entry costs only itself.
 */
#include "keymap.h"

#include <string>

#include "number_text.h"

namespace evdev {

namespace {

std::u16string_view trim(std::u16string_view s) {
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::vector<std::u16string_view> split(std::u16string_view text) {
    std::vector<std::u16string_view> parts;
    for (;;) {
        auto semi = text.find(u';');
        auto part = trim(text.substr(0, semi));
        if (!part.empty()) parts.push_back(part);
        if (semi == std::u16string_view::npos) return parts;
        text.remove_prefix(semi + 1);
    }
}

// Decimal or 0x hex, ASCII digits only.
bool number(std::u16string_view s, unsigned long& value) {
    // Eighteen characters are enough for 0x and sixteen hex digits.
    if (s.size() > 18) return false;
    std::string ascii;
    for (char16_t c : s) {
        // Narrowing could otherwise turn a foreign character into a digit: U+0130 would be cut to
        // 0x30, which is "0".
        if (c > 0x7F) return false;
        ascii += static_cast<char>(c);
    }
    return plat::parseNumberOrHex(ascii, value);
}

std::string shown(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

}  // namespace

KeyMap defaultKeyMap() {
    KeyMap map{};
    const std::uint16_t codes[] = {
        KEY_PROG1,  KEY_PROG2,  KEY_PROG3,  KEY_PROG4,        KEY_MACRO1,       KEY_MACRO2,
        KEY_MACRO3, KEY_MACRO4, KEY_MACRO5, KEY_BUTTONCONFIG, KEY_TASKMANAGER,  KEY_JOURNAL,
        KEY_CONTROLPANEL, KEY_APPSELECT, KEY_ASSISTANT};
    // Counts up along the list, so the order of codes decides the values: the fifteenth gets 0xCF.
    std::uint8_t vk = 0xC1;
    for (std::uint16_t code : codes) map[code] = vk++;
    return map;
}

KeyMap parseKeyMap(std::u16string_view text, std::vector<std::string>& errors) {
    KeyMap map{};
    for (std::u16string_view entry : split(text)) {
        auto eq = entry.find(u'=');
        unsigned long code = 0, vk = 0;
        // The missing sign is tested first: eq + 1 would then wrap to 0 and the whole entry would
        // be read as VK. VK 0 is refused because it marks an unmapped code.
        if (eq == std::u16string_view::npos || !number(trim(entry.substr(0, eq)), code) ||
            !number(trim(entry.substr(eq + 1)), vk) || code >= KEY_CNT || vk == 0 || vk > 0xFE) {
            errors.push_back(shown(entry));
            continue;
        }
        map[code] = static_cast<std::uint8_t>(vk);
    }
    return map;
}

std::vector<std::u16string> parseDeviceList(std::u16string_view text) {
    std::vector<std::u16string> paths;
    for (std::u16string_view part : split(text)) paths.emplace_back(part);
    return paths;
}

}  // namespace evdev
