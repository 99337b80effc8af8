// The assignable actions as the settings program offers them: 35 rows of an action code and
// its display name in English, German and Spanish. The row number only links code and names.
#pragma once
#include <array>
#include <string_view>

namespace kw {

struct ActionRow {
    std::string_view code;  // two 8-bit characters, as stored in profiles
    std::array<std::u16string_view, 3> names;  // English, German, Spanish
};

constexpr unsigned kActionCount = 35;
extern const std::array<ActionRow, kActionCount> ActionList;

// Display name of a row in language lang; English for any value but 1 and 2.
std::u16string_view actionName(const ActionRow& row, int lang);

}  // namespace kw
