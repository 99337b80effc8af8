// The macro file format: record bytes, the trailer as written and as read back (including
// malformed and oversized trailers), the orientation check, and the profile application entry
// that playback reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/macro_file.h"

using namespace tapshim;

namespace {

// A std::string holding the single byte 0xA7, so it can be joined with literals and with record
// bytes. The marker is one byte wide, whatever encoding the source file is saved in.
const std::string M(1, '\xA7');

// Copies by iterator range, so NUL bytes inside the text survive. Records and profile fields are
// full of them.
std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Joins the encoded samples in order with nothing between them, so n samples give 16 * n bytes and
// an empty list gives an empty string.
std::string records(std::initializer_list<MacroSample> samples) {
    std::string out;
    for (const MacroSample& s : samples) {
        auto r = encodeSample(s);
        out.append(r.begin(), r.end());
    }
    return out;
}

}  // namespace

TEST(MacroRecord, IsSixteenLittleEndianBytesAndReadsBack) {
    // Each value exposes a different mistake: -2 needs two's complement (FE FF FF FF), 0x01020304
    // shows the byte order, and a delay of 0xFFFFFFF0 would turn negative if it were read as
    // signed.
    MacroSample sample{0x07, -2, 0x01020304, 0xFFFFFFF0u};
    auto r = encodeSample(sample);
    const std::uint8_t expected[16] = {0x07, 0,    0,    0,    0xFE, 0xFF, 0xFF, 0xFF,
                                       0x04, 0x03, 0x02, 0x01, 0xF0, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::vector<std::uint8_t>(r.begin(), r.end()),
              std::vector<std::uint8_t>(expected, expected + 16));
    MacroSample back = decodeSample(r.data());
    EXPECT_EQ(back.flags, sample.flags);
    EXPECT_EQ(back.x, sample.x);
    EXPECT_EQ(back.y, sample.y);
    EXPECT_EQ(back.delayMs, sample.delayMs);
}

TEST(MacroTrailer, ExactBytesWidthFirst) {
    EXPECT_EQ(makeTrailer("Notes", 240, 320), M + "Notes" + M + "240,320" + M);
    // An empty name still leaves its two markers side by side. A trailer therefore has three
    // markers whatever the name, which is what lets the parser tell it from a damaged one.
    EXPECT_EQ(makeTrailer("", 240, 320), M + M + "240,320" + M);
}

struct LayoutCase {
    const char* what;
    std::string bytes;
    MacroLayout layout;
    // Counts whole records in front of the trailer. It is 0 for a malformed file, even when
    // readable records come first.
    std::size_t recordCount;
    std::string appName;
    std::string sizeText;
};

TEST(MacroParse, LayoutsTable) {
    // Two records make 32 bytes. With the 8 filler bytes of the second case the file is 40 bytes
    // long: 40 / 16 = 2 records, and the remaining 8 bytes are dropped.
    std::string two = records({{3, 400, 800, 0}, {1, 404, 808, 120}});
    // The number of markers decides the layout: none means records only, one or two mean
    // malformed, three make a trailer. Bytes before the trailer are divided by 16 and the
    // remainder is ignored, so 32 record bytes plus "abc" are 35 bytes and still 2 records. A name
    // longer than kMaxAppName is cut, and the size text after it is still read.
    const LayoutCase cases[] = {
        {"empty file", "", MacroLayout::recordsOnly, 0, "", ""},
        {"40 bytes without trailer: 2 records, tail ignored", two + std::string(8, 'x'),
         MacroLayout::recordsOnly, 2, "", ""},
        {"records and trailer", two + makeTrailer("Notes", 240, 320), MacroLayout::withTrailer, 2,
         "Notes", "240,320"},
        {"empty name", two + makeTrailer("", 320, 240), MacroLayout::withTrailer, 2, "",
         "320,240"},
        {"trailer only", makeTrailer("App", 1, 2), MacroLayout::withTrailer, 0, "App", "1,2"},
        {"marker alone", M, MacroLayout::malformed, 0, "", ""},
        {"one marker short", two + "240,320" + M + "x" + M, MacroLayout::malformed, 0, "", ""},
        {"size marker only", std::string(5, 'a') + M + "240,320" + M, MacroLayout::malformed, 0,
         "", ""},
        {"name cut to its room", two + makeTrailer(std::string(300, 'n'), 240, 320),
         MacroLayout::withTrailer, 2, std::string(kMaxAppName, 'n'), "240,320"},
        {"partial record before trailer", two + "abc" + makeTrailer("A", 240, 320),
         MacroLayout::withTrailer, 2, "A", "240,320"},
    };
    for (const LayoutCase& c : cases) {
        // Every case runs in the same loop, so the trace adds the case's description to a failure
        // message.
        SCOPED_TRACE(c.what);
        MacroFileInfo info = parseMacroFile(bytesOf(c.bytes));
        EXPECT_EQ(info.layout, c.layout);
        EXPECT_EQ(info.recordCount, c.recordCount);
        EXPECT_EQ(info.appName, c.appName);
        EXPECT_EQ(info.sizeText, c.sizeText);
    }
}

TEST(MacroParse, RecordBytesContainingMarkersDoNotEndRecordsEarly) {
    // 0xA7 inside records: the trailer's markers are found from the end, so the records stay
    // whole.
    std::string body = records({{0xA7, 0xA7A7, 0xA7, 0xA7}});
    // The record alone holds five marker bytes (one each in flags, y and delay, two in x) and the
    // trailer adds three. A search from the front would take the first byte of the file for the
    // start of the trailer and find no records.
    MacroFileInfo info = parseMacroFile(bytesOf(body + makeTrailer("N", 240, 320)));
    EXPECT_EQ(info.layout, MacroLayout::withTrailer);
    EXPECT_EQ(info.recordCount, 1u);
    EXPECT_EQ(info.appName, "N");
}

TEST(MacroOrientation, RefusesOnlyTheExchangedSize) {
    // The recorded text is searched for the current size with width and height exchanged. Playing
    // at 320 by 240 looks for "240,320", so a macro recorded at that size is refused. "1240,3201"
    // contains the same seven characters and is refused too, while an empty text contains nothing
    // and passes. For a square screen the exchanged size equals the real one.
    struct Case {
        const char* recorded;
        int width, height;
        bool refused;
    } cases[] = {
        {"240,320", 320, 240, true},   // recorded upright, played on its side
        {"240,320", 240, 320, false},  // same orientation
        {"300,300", 300, 300, true},   // square screen: every trailer is refused
        {"1240,3201", 320, 240, true}, // the check is a text search, as recorded files were read
        {"", 240, 320, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recorded);
        EXPECT_EQ(isOtherOrientation(c.recorded, c.width, c.height), c.refused);
    }
    EXPECT_EQ(exchangedSizeText(240, 320), "320,240");
}

TEST(ProfileIdentity, ReadsClassPathTitleTable) {
    // 33 bytes that stand for the fields before the texts: one digit and 32 NULs. The NULs are
    // added by count because a plain literal would end at the first one. They also show that a NUL
    // ends the text only after the markers, not before them.
    std::string fields = "0" + std::string(31, '\0') + '\0';
    // The texts begin after a pair of markers. The class runs to the next marker, the path to the
    // one after that, and the title takes the rest, including further markers. With a single
    // marker after the class there is no path, and what follows is the title. Each text is cut
    // separately to kMaxIdentityText.
    struct Case {
        const char* what;
        std::string bytes;
        std::string className, path, title;
    } cases[] = {
        {"full entry", fields + M + M + "NotesCls" + M + "\\Windows\\notes.exe" + M + "Notes",
         "NotesCls", "\\Windows\\notes.exe", "Notes"},
        {"no path: rest is the title", fields + M + M + "DesktopExplorerWindow" + M + "Desktop",
         "DesktopExplorerWindow", "", "Desktop"},
        {"class only", fields + M + M + "Cls", "Cls", "", ""},
        {"no marker", fields, "", "", ""},
        {"marker is the last byte", fields + M, "", "", ""},
        {"text ends at NUL", M + M + "C" + M + "P" + M + "T" + std::string(1, '\0') + "junk",
         "C", "P", "T"},
        {"title keeps further markers", M + M + "C" + M + "P" + M + "T" + M + "U", "C", "P",
         "T" + M + "U"},
        {"long texts are cut", M + M + std::string(400, 'c') + M + std::string(400, 'p') + M +
                                   std::string(400, 't'),
         std::string(kMaxIdentityText, 'c'), std::string(kMaxIdentityText, 'p'),
         std::string(kMaxIdentityText, 't')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProfileIdentity id = parseProfileIdentity(bytesOf(c.bytes));
        EXPECT_EQ(id.className, c.className);
        EXPECT_EQ(id.path, c.path);
        EXPECT_EQ(id.title, c.title);
    }
}
