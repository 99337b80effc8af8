// Text conversions: cp1252 both ways, UTF-8 both ways with bad input, case folding.
#include <gtest/gtest.h>

#include "plat/text.h"

namespace {

// Runs literal inputs through the conversions and compares the exact output, so a change in how
// many replacement characters come out fails as surely as a wrong mapping. The tests share no
// state and can run in any order.
TEST(Cp1252, EveryByteSurvivesARoundTrip) {
    for (int b = 0; b < 256; ++b) {
        // The count constructor keeps byte 0 as a real character. The loop also covers the five
        // bytes cp1252 leaves unassigned, such as 0x81, which must still map to something that
        // converts back.
        std::string one(1, static_cast<char>(b));
        ASSERT_EQ(plat::toAnsi(plat::toUtf16(one)), one) << "byte " << b;
    }
}

TEST(Cp1252, MapsTheWindowsLatin1Characters) {
    EXPECT_EQ(plat::toUtf16("\x80\x9F\xA7\xE9"), u"\u20AC\u0178\u00A7\u00E9");
    EXPECT_EQ(plat::toAnsi(u"\u20AC\u2122\u00A7"), "\x80\x99\xA7");
}

TEST(Cp1252, CharactersOutsideBecomeOneQuestionMarkEach) {
    // Greek, CJK, and an astral character (a surrogate pair) are one "?" each.
    EXPECT_EQ(plat::toAnsi(u"a\u03A9b\u4E2D\U0001F600c"), "a?b??c");
}

TEST(Utf8, RoundTripsAllPlanes) {
    std::u16string text = u"Grüße € \u4E2D \U0001F600";
    EXPECT_EQ(plat::fromUtf8(plat::toUtf8(text)), text);
    EXPECT_EQ(plat::toUtf8(u"\u00E4"), "\xC3\xA4");
}

// Each byte that cannot be decoded gives its own U+FFFD: a cut-off E2 82 gives two, F4 90 80 80
// gives four.
TEST(Utf8, MalformedInputBecomesReplacementCharacters) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string expected;
    };
    const Case cases[] = {
        {"lone continuation", "a\x80z", u"a\uFFFDz"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"truncated at end", "a\xE2\x82", u"a\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid lead byte", "\xFF" "a", u"\uFFFDa"},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::fromUtf8(c.bytes), c.expected) << c.name;
    EXPECT_EQ(plat::toUtf8(u"x\xD800y"), "x\xEF\xBF\xBDy");  // a lone surrogate
}

TEST(CaseFolding, ComparesNamesWithoutRegardToCase) {
    struct Case {
        std::u16string a, b;
        bool equal;
    };
    // × and ÷ lie 0x20 apart just like Latin-1 letter pairs, so plain offset folding would wrongly
    // match them. Ÿ is U+0178, outside Latin-1, and needs a mapping of its own.
    const Case cases[] = {
        {u"Default.cfg", u"DEFAULT.CFG", true},
        {u"Grüße", u"GRÜSSE", false},  // no length-changing folds
        {u"ÄÖÜÉ", u"äöüé", true},
        {u"Ÿ", u"ÿ", true},
        {u"a", u"b", false},
        {u"abc", u"ab", false},
        {u"×", u"÷", false},  // neither is a letter pair
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::equalsNoCase(c.a, c.b), c.equal) << plat::toUtf8(c.a) << " / " << plat::toUtf8(c.b);
    EXPECT_EQ(plat::toLower(u"KeyWARDEN.Exe"), u"keywarden.exe");
}

}  // namespace
