// The settings program's translations and action names.
#include "settings/action_list.h"
#include "settings/lang_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using kw::langText;

// langText gets the English text from its caller and hands it back whenever the tables offer
// nothing for that language and id, so an unknown language or an id past the end must not index a
// table.
TEST(LangText, TranslationsReplaceEnglishOnlyWhereTheLanguageHasAText) {
    struct Case {
        int lang;
        unsigned id;
        std::u16string_view english;
        std::u16string_view expected;
    };
    const Case cases[] = {
        {1, 33, u"Navigate ...", kw::GermanTexts[33]},
        {1, 34, u"Do you really want to delete profile?", u"Wollen Sie das Profil wirklich löschen?"},
        {2, 0, u"Button Profiles", u"Perfiles de los botones"},
        {2, 38, u"You haven't saved changes. Do you want to save these now?",
         u"You haven't saved changes. Do you want to save these now?"},
        {1, 4, u"untranslated", u"untranslated"},   // id without a German entry
        {0, 1, u"Settings", u"Settings"},           // English
        {3, 1, u"Settings", u"Settings"},           // unknown language
        {-1, 1, u"Settings", u"Settings"},
        {1, kw::kLangTextCount, u"out of range", u"out of range"},  // id past the tables
        {2, 4000000000u, u"far out", u"far out"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(langText(c.lang, c.id, c.english), c.expected) << c.lang << "/" << c.id;
    }
}

TEST(LangText, EveryTranslatedIdHasItsOwnSentence) {
    std::set<std::u16string_view> german, spanish;
    int germanCount = 0;
    for (unsigned id = 0; id < kw::kLangTextCount; ++id) {
        // An empty entry marks an id without a translation. These are skipped, since the second of
        // them would count as a duplicate.
        if (!kw::GermanTexts[id].empty()) {
            ++germanCount;
            EXPECT_TRUE(german.insert(kw::GermanTexts[id]).second) << id;
        }
    }
    // 4 + 1 + 16 + 3 ids. Adding or removing a German text means changing this number.
    EXPECT_EQ(germanCount, 24);  // ids 0-3, 9, 21-36, 38, 39, 40
    EXPECT_EQ(kw::GermanTexts[2], u"Buttons");
    EXPECT_NE(langText(2, 33, u"x").find(u"botón 4"), std::u16string_view::npos);
}

TEST(ActionList, CodesAndNamesAreUniqueInEveryLanguage) {
    std::set<std::string_view> codes;
    // insert reports false in second when the code is already there, so a duplicate fails with its
    // own name.
    for (const auto& row : kw::ActionList) EXPECT_TRUE(codes.insert(row.code).second) << row.code;
    for (int lang = 0; lang < 3; ++lang) {
        // A new set for each language: two languages may share a name, two actions in one language
        // may not.
        std::set<std::u16string_view> names;
        for (const auto& row : kw::ActionList) {
            EXPECT_TRUE(names.insert(kw::actionName(row, lang)).second) << row.code << " " << lang;
        }
    }
    // Pins rows by position, so inserting or moving a row above them fails here.
    EXPECT_EQ(kw::ActionList[12].code, "S1");
    EXPECT_EQ(kw::actionName(kw::ActionList[12], 1), u"<Scroll hinauf>");
    EXPECT_EQ(kw::actionName(kw::ActionList[25], 1), u"{Makro}");
    // Language 7 does not exist and gets the English name.
    EXPECT_EQ(kw::actionName(kw::ActionList[25], 7), u"{Macro}");
}

}  // namespace
