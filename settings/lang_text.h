// The settings program's texts in German and Spanish. English lives at the place of use: every
// caller passes its English text with a text id, and the lookup swaps in the translation.
#pragma once
#include <array>
#include <string_view>

namespace kw {

constexpr unsigned kLangTextCount = 41;
extern const std::array<std::u16string_view, kLangTextCount> GermanTexts;
extern const std::array<std::u16string_view, kLangTextCount> SpanishTexts;

// The text for id in language lang (0 English, 1 German, 2 Spanish): the translation when that
// language has one for the id, else the caller's English text. The result is a table entry or
// the caller's own text, so it lives as long as that text.
std::u16string_view langText(int lang, unsigned id, std::u16string_view english);

}  // namespace kw
