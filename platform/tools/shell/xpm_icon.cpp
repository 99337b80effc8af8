/*
 * Reads an XPM as plain text rather than as C: the quoted strings are collected in order and taken
 * as a header, then colour lines, then pixel rows. decodeXpm scans twice, first for the header
 * alone, so that its counts are checked before they decide how many strings to collect. A missing
 * string, a bad count, a short row or an undeclared pixel key gives no picture, while a colour
 * value that cannot be read becomes opaque black.
 */
#include "xpm_icon.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kwshell {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

// The C strings of the text in order, comments skipped; at most limit of them.
bool cStrings(std::string_view text, std::size_t limit, std::vector<std::string>& out) {
    for (std::size_t i = 0; i < text.size() && out.size() < limit;) {
        if (text.compare(i, 2, "/*") == 0) {
            std::size_t end = text.find("*/", i + 2);
            if (end == std::string_view::npos) return false;
            i = end + 2;
        } else if (text[i] == '"') {
            std::string s;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                // The character after a backslash is taken as it is, so an escaped quote does not
                // end the string; escapes such as \n are not translated.
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                s += text[i];
            }
            if (i >= text.size()) return false;  // unclosed
            ++i;
            out.push_back(std::move(s));
        } else {
            ++i;
        }
    }
    // Success means exactly limit strings, so the caller can index them without further checks;
    // text after the last one is not looked at.
    return out.size() == limit;
}

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        std::size_t start = i;
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

// A whole number of at most 6 digits, else -1.
long number(const std::string& word) {
    // Six digits keep the value below a million, so adding two counts cannot overflow. A sign is
    // not a digit, so "-5" gives -1 too.
    if (word.empty() || word.size() > 6) return -1;
    long v = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// "#RGB", "#RRGGBB", "#RRRGGGBBB", "#RRRRGGGGBBBB"; the basic names; None.
Rgba colorOf(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "none") return {0, 0, 0, 0};
    // The length test leaves one to four hex digits for each component.
    if (name.size() > 1 && name[0] == '#' && (name.size() - 1) % 3 == 0 && name.size() <= 13) {
        std::size_t digits = (name.size() - 1) / 3;
        Rgba out{0, 0, 0, 255};
        for (std::size_t k = 0; k < 3; ++k) {
            unsigned v = 0;
            for (std::size_t d = 0; d < digits; ++d) {
                int h = hexDigit(name[1 + k * digits + d]);
                if (h < 0) return {0, 0, 0, 255};
                v = v << 4 | static_cast<unsigned>(h);
            }
            unsigned top = (1u << (4 * digits)) - 1;  // the component's largest value
            // Scales to 0-255 with rounding, whatever the digit count: for one digit top is 15, so
            // f gives 255 and 8 gives (2040 + 7) / 15 = 136.
            out[k] = static_cast<std::uint8_t>((v * 255 + top / 2) / top);
        }
        return out;
    }
    struct Named {
        const char* name;
        Rgba rgba;
    };
    static const Named kNames[] = {
        {"white", {255, 255, 255, 255}}, {"red", {255, 0, 0, 255}},    {"green", {0, 255, 0, 255}},
        {"blue", {0, 0, 255, 255}},      {"yellow", {255, 255, 0, 255}}, {"cyan", {0, 255, 255, 255}},
        {"magenta", {255, 0, 255, 255}}, {"gray", {190, 190, 190, 255}}, {"grey", {190, 190, 190, 255}},
    };
    for (const Named& n : kNames)
        if (name == n.name) return n.rgba;
    return {0, 0, 0, 255};
}

// A colour line's colour: its "c" value, else "g", "g4" or "m" (the value may be several
// words, up to the next key).
std::optional<Rgba> lineColor(const std::string& line, std::size_t cpp) {
    // The pixel key is cut off before splitting, because it may itself hold blanks or a letter
    // such as "c". The line must be at least cpp long, or substr throws.
    std::vector<std::string> w = words(line.substr(cpp));
    auto isKey = [](const std::string& s) { return s == "c" || s == "m" || s == "g" || s == "g4" || s == "s"; };
    // The preference is the outer loop, so in "m white c red" the later "c" still wins.
    for (const char* wanted : {"c", "g", "g4", "m"}) {
        for (std::size_t i = 0; i < w.size(); ++i) {
            if (w[i] != wanted || i + 1 >= w.size()) continue;
            std::string value;
            // "s" ends a value like the other keys, though its own value is never used as a
            // colour.
            for (std::size_t j = i + 1; j < w.size() && !isKey(w[j]); ++j) value += (value.empty() ? "" : " ") + w[j];
            if (!value.empty()) return colorOf(value);
        }
    }
    return std::nullopt;
}

// Packs the key's bytes into one integer, "ab" becoming 0x6162. Four bytes fill it, hence the
// limit on cpp in decodeXpm; keys of one picture share a length, so different keys cannot collide.
std::uint32_t keyOf(std::string_view chars) {
    std::uint32_t k = 0;
    for (char c : chars) k = k << 8 | static_cast<unsigned char>(c);
    return k;
}

}  // namespace

std::optional<Picture> decodeXpm(std::string_view text) {
    std::vector<std::string> strings;
    if (!cStrings(text, 1, strings)) return std::nullopt;
    std::vector<std::string> values = words(strings[0]);
    if (values.size() < 4) return std::nullopt;
    long width = number(values[0]), height = number(values[1]), colors = number(values[2]),
         cpp = number(values[3]);
    if (width <= 0 || height <= 0 || width > kMaxIconSide || height > kMaxIconSide || colors <= 0 ||
        cpp <= 0 || cpp > 4)
        return std::nullopt;
    // Each colour and row is a string of its own: a count beyond the text's size is a lie.
    if (static_cast<std::size_t>(colors + height) > text.size() / 3) return std::nullopt;
    // cStrings appends and counts what is already there, while the second scan starts at the top
    // of the text again; without this the header would appear twice and shift everything after it.
    strings.clear();
    // With 3 colours and 2 rows this asks for 6 strings: the header at 0, colours at 1 to 3, rows
    // at 4 and 5.
    if (!cStrings(text, static_cast<std::size_t>(1 + colors + height), strings)) return std::nullopt;
    auto chars = static_cast<std::size_t>(cpp);
    std::unordered_map<std::uint32_t, Rgba> palette;
    for (long i = 1; i <= colors; ++i) {
        const std::string& line = strings[static_cast<std::size_t>(i)];
        std::optional<Rgba> color = line.size() > chars ? lineColor(line, chars) : std::nullopt;
        if (!color) return std::nullopt;
        // A key declared twice keeps its last colour.
        palette[keyOf(std::string_view(line).substr(0, chars))] = *color;
    }
    Picture picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.rgba.reserve(static_cast<std::size_t>(width * height * 4));
    for (long y = 0; y < height; ++y) {
        std::string_view row = strings[static_cast<std::size_t>(1 + colors + y)];
        // Counted in characters, not pixels: 16 pixels at 2 characters each need 32. Characters
        // beyond that are ignored.
        if (row.size() < static_cast<std::size_t>(width) * chars) return std::nullopt;
        for (long x = 0; x < width; ++x) {
            auto color = palette.find(keyOf(row.substr(static_cast<std::size_t>(x) * chars, chars)));
            if (color == palette.end()) return std::nullopt;
            picture.rgba.insert(picture.rgba.end(), color->second.begin(), color->second.end());
        }
    }
    return picture;
}

}  // namespace kwshell
