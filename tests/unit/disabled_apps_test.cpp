// The disabled-applications list: which line is the list, its CR LF framing, the 999-character
// cut, and the case-sensitive ",title," match.
#include <gtest/gtest.h>

#include <string>

#include "service/disabled_apps.h"
#include "shared/settings.h"
#include "support/device_root.h"

namespace {

using namespace std::string_literals;

// The span only views the bytes of the string, which must outlive the call; the returned list owns
// its text.
std::optional<std::u16string> parse(const std::string& file) {
    return kw::parseDisabledList(
        std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
}

TEST(DisabledApps, ListLineRules) {
    // The run of 1200 letters is longer than the limit by itself, so the cut falls inside it and
    // ",Late," is lost.
    const std::string longList = "," + std::string(1200, 'a') + ",Late,";
    struct Case {
        const char* what;
        std::string file;
        // The expected list keeps the CR LF in front of its comma and drops the closing one. No
        // list at all is nullopt, which differs from the shortest list, "\r\n,".
        std::optional<std::u16string> expect;
    };
    const Case cases[] = {
        {"first line is never the list", ",Notes,\r\n", std::nullopt},
        {"list after a first line", "my apps\r\n,Notes,Pocket Word,\r\n", u"\r\n,Notes,Pocket Word,"},
        {"first comma line after the first line wins", "x\r\nplain\r\n,A,\r\n,B,\r\n", u"\r\n,A,"},
        {"list without closing CR LF", "x\r\n,Notes,", std::nullopt},
        {"bare LF does not close", "x\r\n,Notes,\n", std::nullopt},
        {"bare LF does not open", "x\n,Notes,\r\n", std::nullopt},
        {"closing search starts after the comma", "x\r\n,\r\n", u"\r\n,"},
        {"empty file", "", std::nullopt},
        {"Latin-1 titles are widened", "x\r\n,M\xFCsli,\r\n", u"\r\n,Müsli,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse(c.file), c.expect);
    }

    auto cut = parse("x\r\n" + longList + "\r\n");
    ASSERT_TRUE(cut);
    // The limit counts the leading CR LF and comma, so 999 characters leave room for 996 letters.
    EXPECT_EQ(*cut, u"\r\n," + std::u16string(kw::kMaxDisabledList - 3, u'a'));
    EXPECT_FALSE(kw::isDisabledTitle(cut, u"Late")) << "a title past the cut is lost";
}

TEST(DisabledApps, TitleMatchIsExactAndCaseSensitive) {
    const auto list = parse("first\r\n,Notes,Pocket Word,\r\n");
    struct Case {
        std::u16string title;
        bool disabled;
    };
    // The title is searched for with a comma on each side. That is why "Note" does not match
    // inside "Notes", why an empty title would need ",,", and why "Notes,Pocket Word" matches
    // across two neighbouring entries.
    const Case cases[] = {{u"Notes", true},      {u"Pocket Word", true}, {u"notes", false},
                          {u"Notes 2", false},   {u"Note", false},       {u"", false},
                          {u"Notes,Pocket Word", true}};
    for (const Case& c : cases)
        EXPECT_EQ(kw::isDisabledTitle(list, c.title), c.disabled) << std::string(c.title.begin(), c.title.end());
    // Without a list, no title counts as disabled.
    EXPECT_FALSE(kw::isDisabledTitle(std::nullopt, u"Notes"));
}

TEST(DisabledApps, FileIsReadFromTheDataFolder) {
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    // loadDisabledApps takes no path; it finds the file through this global, which has to be set
    // before the first call.
    kw::dataDir = u"\\My Documents";
    EXPECT_EQ(kw::loadDisabledApps(), std::nullopt);  // no file
    // Turns the device path into the host path under the temporary root, so the test writes the
    // same file that the loader opens.
    const std::string path = kwtest::hostFile(root, "\\My Documents\\keyWarden\\kwDisabledApps.txt");
    kwtest::writeHostFile(path, "");
    // An empty file gives the same answer as no file.
    EXPECT_EQ(kw::loadDisabledApps(), std::nullopt);
    kwtest::writeHostFile(path, "Disabled:\r\n,Calculator,\r\n");
    EXPECT_EQ(kw::loadDisabledApps(), u"\r\n,Calculator,");
    kwtest::removeDeviceRoot(root);
}

}  // namespace
