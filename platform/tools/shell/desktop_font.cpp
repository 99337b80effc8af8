/*
 * Turns the desktop's font setting into an open Xft font. A name is read from its end: first the
 * size, then style words, and what remains is the family list; the size has to go first because
 * the style scan stops at the first word it does not know. The parts then become a fontconfig
 * pattern, which is matched and opened. When there is no usable name, or nothing opens for it, the
 * caller's fallback pattern is opened instead.
 */
#include "desktop_font.h"

#include <fontconfig/fontconfig.h>

#include <cctype>
#include <cstdlib>
#include <vector>

namespace kwshell {
namespace {

std::string lower(std::string_view word) {
    std::string out(word);
    // tolower is undefined for negative values, which plain char can hold for bytes of UTF-8 text,
    // hence the cast to unsigned char.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A -1 means the word says nothing about that property. Words with -1 in both, such as
// "condensed", are still listed so that they are taken off the name and do not end up in the
// family.
struct StyleWord {
    const char* word;
    int weight;
    int slant;
};
// The style words of desktop font names, "-" and blanks aside ("Semi-Bold", "SemiBold").
constexpr StyleWord kStyles[] = {
    {"thin", FC_WEIGHT_THIN, -1},           {"ultralight", FC_WEIGHT_EXTRALIGHT, -1},
    {"extralight", FC_WEIGHT_EXTRALIGHT, -1}, {"light", FC_WEIGHT_LIGHT, -1},
    {"semilight", FC_WEIGHT_DEMILIGHT, -1}, {"demilight", FC_WEIGHT_DEMILIGHT, -1},
    {"book", FC_WEIGHT_BOOK, -1},           {"regular", FC_WEIGHT_REGULAR, -1},
    {"normal", -1, -1},                     {"roman", -1, FC_SLANT_ROMAN},
    {"medium", FC_WEIGHT_MEDIUM, -1},       {"semibold", FC_WEIGHT_DEMIBOLD, -1},
    {"demibold", FC_WEIGHT_DEMIBOLD, -1},   {"bold", FC_WEIGHT_BOLD, -1},
    {"ultrabold", FC_WEIGHT_EXTRABOLD, -1}, {"extrabold", FC_WEIGHT_EXTRABOLD, -1},
    {"heavy", FC_WEIGHT_BLACK, -1},         {"black", FC_WEIGHT_BLACK, -1},
    {"ultraheavy", FC_WEIGHT_BLACK, -1},    {"italic", -1, FC_SLANT_ITALIC},
    {"oblique", -1, FC_SLANT_OBLIQUE},      {"smallcaps", -1, -1},
    {"condensed", -1, -1},                  {"semicondensed", -1, -1},
    {"expanded", -1, -1},                   {"semiexpanded", -1, -1},
    {"ultracondensed", -1, -1},             {"extracondensed", -1, -1},
    {"ultraexpanded", -1, -1},              {"extraexpanded", -1, -1},
};

// Compares in lower case without hyphens, so "Semi-Bold" finds "semibold". The result points into
// the constant table, or is null for a word that is no style.
const StyleWord* styleOf(std::string_view word) {
    std::string plain;
    for (char c : lower(word))
        if (c != '-') plain += c;
    for (const StyleWord& s : kStyles)
        if (plain == s.word) return &s;
    return nullptr;
}

// "11", "10.5", "14px": the size, else 0.
double sizeOf(std::string_view word, bool& pixels) {
    // Needs something before the suffix, so the word "px" alone does not count as a size.
    pixels = word.size() > 2 && word.substr(word.size() - 2) == "px";
    if (pixels) word.remove_suffix(2);
    if (word.empty() || word.size() > 8) return 0;
    bool dot = false;
    for (char c : word) {
        if (c == '.' && !dot) dot = true;
        else if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
    }
    // Copied to a string because strtod needs a terminating zero, which a view into a longer text
    // lacks.
    return std::strtod(std::string(word).c_str(), nullptr);
}

}  // namespace

// "DejaVu Sans Bold 11" gives size 11, the bold weight and the family "DejaVu Sans". A last word
// that is no size stays in the list and is tried as a style, then kept as family.
std::optional<FontName> parseFontName(std::string_view text) {
    std::vector<std::string_view> words;
    for (std::size_t a = 0; a < text.size();) {
        std::size_t b = text.find(' ', a);
        if (b == std::string_view::npos) b = text.size();
        // Skips the empty pieces that leading or doubled blanks produce.
        if (b > a) words.push_back(text.substr(a, b - a));
        a = b + 1;
    }
    FontName name;
    if (!words.empty()) {
        name.size = sizeOf(words.back(), name.pixels);
        if (name.size > 0) words.pop_back();
    }
    // Style words come after the families ("Bold 11" is a style of the default face).
    while (!words.empty()) {
        const StyleWord* style = styleOf(words.back());
        if (!style) break;
        // The scan runs from right to left and keeps the first weight it meets, so of two weight
        // words the rightmost wins; slant works the same way.
        if (style->weight >= 0 && name.weight < 0) name.weight = style->weight;
        if (style->slant >= 0 && name.slant < 0) name.slant = style->slant;
        words.pop_back();
    }
    for (std::string_view w : words) name.family += (name.family.empty() ? "" : " ") + std::string(w);
    // Style words alone are not enough: "Bold" is refused, while "Bold 11" passes with an empty
    // family.
    if (name.size > 200 || (name.family.empty() && name.size <= 0)) return std::nullopt;
    return name;
}

XftFont* openDesktopFont(::Display* dpy, int screen, const XSettings& settings,
                         const char* fallback) {
    auto described = settings.strings.find("Gtk/FontName");
    std::optional<FontName> name;
    if (described != settings.strings.end()) name = parseFontName(described->second);
    if (!name) return XftFontOpenName(dpy, screen, fallback);
    FcPattern* pattern = FcPatternCreate();
    // Families are a ',' list: each one fontconfig is to try, in order.
    std::string families = name->family.empty() ? "sans-serif" : name->family;
    for (std::size_t a = 0; a <= families.size();) {
        std::size_t b = families.find(',', a);
        if (b == std::string::npos) b = families.size();
        std::string one = families.substr(a, b - a);
        while (!one.empty() && one.front() == ' ') one.erase(0, 1);
        while (!one.empty() && one.back() == ' ') one.pop_back();
        if (!one.empty())
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(one.c_str()));
        a = b + 1;
    }
    // The size is tested before pixels, because pixels can be set by a last word that ends in "px"
    // but is no number.
    if (name->size > 0) FcPatternAddDouble(pattern, name->pixels ? FC_PIXEL_SIZE : FC_SIZE, name->size);
    else FcPatternAddDouble(pattern, FC_PIXEL_SIZE, 13);
    // The test is >= 0 because 0 is a real value here: FC_WEIGHT_THIN and FC_SLANT_ROMAN are both
    // 0. Properties the name leaves open stay out of the pattern.
    if (name->weight >= 0) FcPatternAddInteger(pattern, FC_WEIGHT, name->weight);
    if (name->slant >= 0) FcPatternAddInteger(pattern, FC_SLANT, name->slant);
    // Xft/DPI is dots per inch times 1024; one outside any screen's range is ignored.
    auto dpi = settings.integers.find("Xft/DPI");
    // 98304 / 1024 is 96 dpi, at which 11 points come to about 14.7 pixels.
    if (dpi != settings.integers.end() && dpi->second >= 24 * 1024 && dpi->second <= 960 * 1024)
        FcPatternAddDouble(pattern, FC_DPI, dpi->second / 1024.0);
    FcResult result = FcResultNoMatch;
    // The match is a new pattern, so the one built here can be destroyed at once.
    FcPattern* match = XftFontMatch(dpy, screen, pattern, &result);
    FcPatternDestroy(pattern);
    XftFont* font = match ? XftFontOpenPattern(dpy, match) : nullptr;
    if (!font) {
        if (match) FcPatternDestroy(match);
        return XftFontOpenName(dpy, screen, fallback);
    }
    return font;  // the font owns match now
}

}  // namespace kwshell
