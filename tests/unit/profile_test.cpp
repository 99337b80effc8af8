// Profile images, files and the profile table: field walking and shifting, the byte-exact
// saved files (golden files beside this test), the bounds of the 2000-byte buffer, and which
// files the table takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "plat/files.h"
#include "shared/profile.h"
#include "shared/profile_select.h"
#include "shared/profile_table.h"
#include "shared/settings.h"
#include "support/device_root.h"

namespace {

using namespace std::string_literals;

// Checks profiles at three levels: fields edited in memory, identities parsed from raw bytes, and
// files loaded, saved and listed in a temporary device root. An image is one flags byte followed
// by fields that end in zero bytes, and storedLength says how much of the buffer is in use. Test
// images travel into a buffer through loadProfileImage, and expectSound checks the buffer after
// edits. Saved files are compared as whole byte strings with golden files. The two profiles, the
// data folder and the table are global, so the file fixture sets them up afresh for each test.
std::string golden(const char* name) {
    return kwtest::readHostFile(
        (std::filesystem::path(KW_TEST_SOURCE_DIR) / "golden" / name).string());
}

// Goes through the real loader, so an empty image or one of 2000 bytes or more yields a new
// 32-byte profile instead of the given bytes. The returned flags are dropped.
kw::ProfileBuffer bufferOf(const std::string& image) {
    kw::ProfileBuffer buffer;
    kw::loadProfileImage(buffer, std::span(reinterpret_cast<const std::uint8_t*>(image.data()),
                                           image.size()));
    return buffer;
}

// Uses the stored length, because the zero bytes between fields would end a plain C string early.
std::string storedBytes(const kw::ProfileBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.bytes.data()), buffer.storedLength);
}

// The buffer's invariant: nothing stored past the limit, zero bytes after the stored data.
void expectSound(const kw::ProfileBuffer& buffer) {
    // Comes first so that the loop starts inside the buffer. A failed ASSERT leaves only this
    // helper; the calling test goes on.
    ASSERT_LE(buffer.storedLength, kw::kMaxStoredLength);
    for (std::size_t i = buffer.storedLength; i < buffer.bytes.size(); ++i)
        ASSERT_EQ(buffer.bytes[i], 0) << "byte " << i << " beyond the stored data";
}

TEST(ProfileImage, FieldsReadAndReplaceInPlace) {
    // The first byte of an image is kept as it is, here zero. Setting field 0 to "A1" therefore
    // gives one zero byte, "A1" and the other 31 zero bytes: 32 + 2 = 34.
    const std::string newProfile(32, '\0');
    struct Case {
        const char* what;
        std::string image;
        int field;
        std::optional<std::string> set;  // none: only read
        std::string expectField;
        std::string expectImage;  // after the set ("" when only read)
    };
    // The s suffix keeps the zero bytes inside a literal. To set field 4 of "0a\0b", three zero
    // bytes are added before "Z": one ends field 1, the other two are the empty fields 2 and 3.
    // Replacing "b" by "bbb" in "0a\0b\0c\0" moves "c" up by two bytes.
    const Case cases[] = {
        {"first field", "0A1\0B2\0"s, 0, {}, "A1", ""},
        {"second field", "0A1\0B2\0"s, 1, {}, "B2", ""},
        {"field at the end of the data", "0A1\0B2\0"s, 2, {}, "", ""},
        {"last field without zero byte", "0\0\0MT x"s, 2, {}, "MT x", ""},
        {"field 40 of a new profile", newProfile, 40, {}, "", ""},
        {"negative field", "0A1\0"s, -1, {}, "", ""},
        {"set field 0 of a new profile", newProfile, 0, "A1", "A1", "\0A1"s + std::string(31, '\0')},
        {"longer text shifts the rest up", "0a\0b\0c\0"s, 1, "bbb", "bbb", "0a\0bbb\0c\0"s},
        {"shorter text shifts the rest down", "0a\0bbb\0c\0"s, 1, "", "", "0a\0\0c\0"s},
        {"last field without zero byte grows", "0a\0b"s, 1, "xyz", "xyz", "0a\0xyz"s},
        {"missing fields are added empty", "0a\0b"s, 4, "Z", "Z", "0a\0b\0\0\0Z"s},
        {"field right after the data", "0a\0"s, 1, "Z", "Z", "0a\0Z"s},
        {"text ends at its zero byte", "0a\0b\0"s, 0, "x\0y"s, "x", "0x\0b\0"s},
        {"empty text for a missing field adds nothing", "0a\0"s, 9, "", "", "0a\0"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kw::ProfileBuffer buffer = bufferOf(c.image);
        // Asks whether a text is given, not whether it is empty: setting a field to "" is an edit
        // of its own.
        if (c.set) {
            ASSERT_TRUE(kw::setProfileField(buffer, c.field, *c.set));
        }
        EXPECT_EQ(kw::getProfileField(buffer, c.field), c.expectField);
        if (c.set) {
            EXPECT_EQ(storedBytes(buffer), c.expectImage);
        }
        expectSound(buffer);
    }
}

TEST(ProfileImage, FlagsDigitAndImagesThatAreNotTaken) {
    struct Case {
        const char* what;
        std::string image;
        int expectFlags;
        std::size_t expectStored;
    };
    // The flags are the first byte minus 0x30 without a range check, so 'x' gives 120 - 48 = 72.
    // An image of 1999 bytes is the longest one taken; a longer or empty one gives flags 0 and 32
    // stored bytes.
    const Case cases[] = {
        {"digit 3", "3A1\0"s, 3, 4},
        {"damaged digit", "xA1\0"s, 'x' - 0x30, 4},
        {"empty file loads as a new profile", "", 0, 32},
        {"1999 bytes are read", "1" + std::string(1998, 'a'), 1, 1999},
        {"2000 bytes are not read", "1" + std::string(1999, 'a'), 0, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kw::ProfileBuffer buffer;
        buffer.bytes.fill(0xEE);  // stale content must not survive
        int flags = kw::loadProfileImage(
            buffer, std::span(reinterpret_cast<const std::uint8_t*>(c.image.data()), c.image.size()));
        EXPECT_EQ(flags, c.expectFlags);
        EXPECT_EQ(buffer.storedLength, c.expectStored);
        expectSound(buffer);
    }
}

TEST(ProfileImage, NeverGrowsPastTheBuffer) {
    // Field 0 has no zero byte at its end, so adding field 1 costs one byte more than its text:
    // 1991 + 1 + 8 = 2000 is refused, while 1991 + 1 + 7 = 1999 fits.
    kw::ProfileBuffer buffer = bufferOf("0" + std::string(1990, 'a'));  // 1991 bytes, one field
    EXPECT_FALSE(kw::setProfileField(buffer, 1, std::string(8, 'b')));  // would be 2000 bytes
    // Replacing the only field would give 1 + 1999 = 2000 bytes, again one too many.
    EXPECT_FALSE(kw::setProfileField(buffer, 0, std::string(1999, 'b')));
    EXPECT_FALSE(kw::setProfileField(buffer, 5000, "x"));
    // The three refused edits must leave length and content as they were, not a half-shifted
    // buffer.
    EXPECT_EQ(buffer.storedLength, 1991u);
    EXPECT_EQ(kw::getProfileField(buffer, 0), std::string(1990, 'a'));
    EXPECT_TRUE(kw::setProfileField(buffer, 1, std::string(7, 'b')));  // exactly 1999
    EXPECT_EQ(buffer.storedLength, 1999u);
    // The buffer is full, so not even a separator and one letter fit.
    EXPECT_FALSE(kw::setProfileField(buffer, 2, "x"));
    EXPECT_TRUE(kw::setProfileField(buffer, 0, ""));
    // Emptying field 0 frees its 1990 bytes: 1999 - 1990 = 9, which is the flags byte, one zero
    // byte and seven letters.
    EXPECT_EQ(buffer.storedLength, 9u);
    EXPECT_EQ(kw::getProfileField(buffer, 1), "bbbbbbb");
    expectSound(buffer);

    // A buffer has to be loaded before fields can be set. Reading one that was not loaded gives an
    // empty text.
    kw::ProfileBuffer neverLoaded;
    EXPECT_FALSE(kw::setProfileField(neverLoaded, 0, "A1"));
    EXPECT_EQ(kw::getProfileField(neverLoaded, 0), "");
}

TEST(ProfileNames, FileNamesReplaceBlanksAndAngleBrackets) {
    // Each blank or angle bracket becomes one underscore, so " <" turns into two in a row.
    // Umlauts, hyphens and dots stay.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"My App <2>", u"My_App__2_"}, {u"Today Screen", u"Today_Screen"}, {u"", u""},
        {u"ÄÖ-ü.x", u"ÄÖ-ü.x"}};
    // Taken by value, because toFileName changes the text in place and the table is const.
    for (auto [name, expected] : cases) {
        kw::toFileName(name);
        EXPECT_EQ(name, expected);
    }
}

TEST(AppIdentity, PartsAreFoundBetweenSeparators) {
    struct Case {
        const char* what;
        std::string file;
        std::optional<kw::AppIdentity> expect;
    };
    // The class starts two bytes after the first 0xA7 and ends at the next one. The path ends at
    // the one after that, and the title runs to a zero byte or the end. In "A", 0xA7, "B" no
    // separator closes a path, so "B" is the title and the path is empty. Literals are broken
    // after \xA7 where a letter such as A follows, since the escape would otherwise take it as a
    // further hex digit.
    const Case cases[] = {
        {"whole identity", "0\0\0\xA7\xA7" "Cls\xA7\\Windows\\a.exe\xA7Title"s,
         kw::AppIdentity{"Cls", "\\Windows\\a.exe", "Title"}},
        {"no third separator", "\xA7\xA7" "A\xA7" "B", kw::AppIdentity{"A", "", "B"}},
        {"title keeps further separators", "\xA7\xA7" "A\xA7" "B\xA7" "C\xA7" "D",
         kw::AppIdentity{"A", "B", "C\xA7" "D"}},
        {"identity ends at a zero byte", "\xA7\xA7" "A\xA7" "B\xA7" "C\0junk"s,
         kw::AppIdentity{"A", "B", "C"}},
        {"byte after the first separator is skipped whatever it is", "x\xA7yA\xA7" "B\xA7" "C",
         kw::AppIdentity{"A", "B", "C"}},
        {"no separator", "0A1\0B2"s, std::nullopt},
        {"no separator after the class", "\xA7\xA7" "Cls", std::nullopt},
        {"separator is the last byte", "0\0\xA7"s, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = kw::parseAppIdentity(
            std::span(reinterpret_cast<const std::uint8_t*>(c.file.data()), c.file.size()));
        ASSERT_EQ(got.has_value(), c.expect.has_value());
        // Both are without a value here, so there are no parts to compare.
        if (!got) continue;
        EXPECT_EQ(got->className, c.expect->className);
        EXPECT_EQ(got->modulePath, c.expect->modulePath);
        EXPECT_EQ(got->windowTitle, c.expect->windowTitle);
    }
}

class ProfileFiles : public ::testing::Test {
protected:
    void SetUp() override {
        root = kwtest::makeDeviceRoot();
        kw::dataDir = u"\\My Documents";
        kw::logging = false;
        // The host path can be worked out only once the root exists. Tests use it to place and
        // check files directly, while the profile functions are given device paths.
        folder = kwtest::hostFile(root, "\\My Documents\\keyWarden");
        kwtest::makeFolders(folder);
        kw::clearProfile(kw::defaultProfile);
        kw::clearProfile(kw::appProfile);
        kw::releaseProfileTable();
    }
    void TearDown() override { kwtest::removeDeviceRoot(root); }
    std::string file(const std::string& name) { return folder + "/" + name; }

    kwtest::DeviceRoot root;
    std::string folder;
};

TEST_F(ProfileFiles, SavedProfilesMatchTheGoldenFilesByteForByte) {
    EXPECT_EQ(kw::loadProfile(kw::defaultProfile, std::nullopt), 0);  // no file yet
    EXPECT_EQ(kw::defaultProfile.storedLength, 32u);
    for (int n = 0; n < 32; ++n) EXPECT_EQ(kw::getProfileField(kw::defaultProfile, n), "");

    ASSERT_TRUE(kw::setProfileField(kw::defaultProfile, 0, "A1"));
    // defaultProfile is saved as default.cfg whatever name is passed.
    ASSERT_TRUE(kw::saveProfile(kw::defaultProfile, u"ignored", false, false));
    EXPECT_EQ(kwtest::readHostFile(file("default.cfg")), golden("default_A1.cfg"));

    ASSERT_TRUE(kw::saveProfile(kw::defaultProfile, u"", false, true));
    EXPECT_EQ(kwtest::readHostFile(file("default.cfg")), golden("default_A1_nonav.cfg"));
    // The save puts the navigation actions into the buffer itself, not just into the file.
    EXPECT_EQ(kw::getProfileField(kw::defaultProfile, 27), "S9");  // kept in the buffer

    // The two switches of saveProfile come back as the flags: the last one alone gives 2 here, and
    // the one before it alone gives 1 in the failed-save test.
    EXPECT_EQ(kw::loadProfile(kw::defaultProfile, std::nullopt), 2);
    EXPECT_EQ(kw::getProfileField(kw::defaultProfile, 0), "A1");
    EXPECT_EQ(kw::getProfileField(kw::defaultProfile, 18), "S2");

    // A new application profile with its identity, saved without actions.
    EXPECT_EQ(kw::loadProfile(kw::appProfile, u"Notes"), 0);
    std::string identity = kw::formatAppIdentity(u"notesCls", u"\\Windows\\notes.exe", u"Notes ü");
    // The identity goes behind the 32 bytes of a new profile and one zero byte at index 32.
    // Writing to the bytes directly does not change storedLength, so it is raised by hand to 33
    // plus the identity's length.
    kw::appProfile.bytes[32] = 0;
    std::copy(identity.begin(), identity.end(), kw::appProfile.bytes.begin() + 33);
    kw::appProfile.storedLength = 33 + identity.size();
    ASSERT_TRUE(kw::saveProfile(kw::appProfile, u"Notes", false, false));
    EXPECT_EQ(kwtest::readHostFile(file("Notes.cfg")), golden("app_notes.cfg"));
}

TEST_F(ProfileFiles, LoadingMeetsMissingLockedAndOversizedFiles) {
    // The file carries the cleaned form of the name; loadProfile turns "My App <2>" into it before
    // looking.
    kwtest::writeHostFile(file("My_App__2_.cfg"), "1MC x\0"s);
    EXPECT_EQ(kw::loadProfile(kw::appProfile, u"My App <2>"), 1);
    EXPECT_EQ(kw::getProfileField(kw::appProfile, 0), "MC x");
    // Without a name, appProfile becomes a new profile, and the "MC x" loaded before must not
    // remain.
    EXPECT_EQ(kw::loadProfile(kw::appProfile, std::nullopt), 0);
    EXPECT_EQ(kw::appProfile.storedLength, 32u);

    // With 2501 bytes the file is refused as a whole. Reading just the part that fits would yield
    // a profile cut off in mid-field.
    kwtest::writeHostFile(file("big.cfg"), "1" + std::string(2500, 'a'));
    EXPECT_EQ(kw::loadProfile(kw::appProfile, u"big"), 0);
    EXPECT_EQ(kw::appProfile.storedLength, 32u);

    // A writer holding the file exclusively makes the load count as a missing file.
    kwtest::writeHostFile(file("held.cfg"), "3A1\0"s);
    plat::File held = plat::createFile(u"\\My Documents\\keyWarden\\held.cfg", plat::Access::write,
                                       plat::Share::none, plat::Disposition::openExisting);
    ASSERT_TRUE(plat::isValid(held));
    // The file is intact and its flags digit is 3, so the 0 comes from the lock alone. The same
    // load gives 3 after the handle is closed.
    EXPECT_EQ(kw::loadProfile(kw::appProfile, u"held"), 0);
    plat::closeFile(held);
    EXPECT_EQ(kw::loadProfile(kw::appProfile, u"held"), 3);
}

TEST_F(ProfileFiles, FailedSaveLeavesTheOldProfileWhole) {
    kwtest::writeHostFile(file("default.cfg"), golden("default_A1.cfg"));
    kw::loadProfile(kw::defaultProfile, std::nullopt);
    ASSERT_TRUE(kw::setProfileField(kw::defaultProfile, 3, "DC \\My Documents\\x.txt"));

    // The temporary file cannot be made (a folder stands in its way): nothing is replaced.
    kwtest::makeFolders(file("default.tmp"));
    EXPECT_FALSE(kw::saveProfile(kw::defaultProfile, u"", true, false));
    EXPECT_EQ(kwtest::readHostFile(file("default.cfg")), golden("default_A1.cfg"));
    std::filesystem::remove(file("default.tmp"));

    EXPECT_TRUE(kw::saveProfile(kw::defaultProfile, u"", true, false));
    EXPECT_EQ(kw::loadProfile(kw::defaultProfile, std::nullopt), 1);
    EXPECT_EQ(kw::getProfileField(kw::defaultProfile, 3), "DC \\My Documents\\x.txt");
    // A successful save leaves no temporary file behind.
    EXPECT_FALSE(std::filesystem::exists(file("default.tmp")));

    // No data folder: nothing written, the navigation fields stay set in the buffer.
    kw::dataDir = u"\\Nowhere";
    EXPECT_FALSE(kw::saveProfile(kw::defaultProfile, u"", false, true));
    EXPECT_EQ(kw::getProfileField(kw::defaultProfile, 15), "S1");
    // A buffer other than defaultProfile counts as an application profile.
    kw::ProfileBuffer other = bufferOf("0"s + std::string(31, '\0'));
    EXPECT_FALSE(kw::saveProfile(other, u"", false, false)) << "an application profile needs a name";
}

TEST_F(ProfileFiles, TableTakesOnlyProfileFilesWithAnIdentity) {
    const std::string identity = "\xA7\xA7" "Cls\xA7/usr/bin/x\xA7Title";
    // The identity may follow the flags byte directly, because it is found by its separator and
    // not at a fixed position.
    kwtest::writeHostFile(file("default.cfg"), "0" + identity);
    // Skipped because its name contains "default". MyDefault.cfg below is taken, and the two can
    // exist side by side only on a host file system that tells case apart.
    kwtest::writeHostFile(file("mydefault.cfg"), "0" + identity);
    kwtest::writeHostFile(file("x.CFG"), "0"s + std::string(32, '\0') + identity);
    kwtest::writeHostFile(file("MyDefault.cfg"), "0\0\xA7\xA7" "A\xA7" "B"s);
    kwtest::writeHostFile(file("notes.txt"), "0" + identity);
    kwtest::writeHostFile(file("noid.cfg"), "0A1\0"s);
    kwtest::writeHostFile(file("empty.cfg"), "");
    // Larger than a profile buffer, yet still listed: the table finds the identity behind 3000
    // zero bytes, although loadProfile would refuse this file.
    kwtest::writeHostFile(file("big.cfg"),
                          "0" + std::string(3000, '\0') + "\xA7\xA7" "C\xA7/usr/bin/big\xA7T");
    kwtest::makeFolders(file("folder.cfg"));

    // The three are x, MyDefault and big. The others fall out by "default" in the name, the wrong
    // ending, a missing identity or being a folder.
    ASSERT_EQ(kw::getAllConfig(), 3);
    // Keyed by name, because a folder listing comes in no fixed order.
    std::map<std::u16string, kw::ProfileEntry> byName;
    for (const auto& e : kw::profileTable.entries) byName[e.name] = e;
    ASSERT_EQ(byName.count(u"x"), 1u);
    EXPECT_EQ(byName[u"x"].className, u"Cls");
    EXPECT_EQ(byName[u"x"].modulePath, u"/usr/bin/x");
    EXPECT_EQ(byName[u"x"].windowTitle, u"Title");
    ASSERT_EQ(byName.count(u"MyDefault"), 1u) << "\"default\" is matched with regard to case";
    EXPECT_EQ(byName[u"MyDefault"].modulePath, u"");
    EXPECT_EQ(byName[u"MyDefault"].windowTitle, u"B");
    EXPECT_EQ(byName.count(u"big"), 1u);

    // Only the program path decides, without regard to case; the first entry wins.
    EXPECT_EQ(kw::findProfileByModule(std::nullopt, u"/USR/BIN/X"), u"x");
    EXPECT_EQ(kw::findProfileByModule(std::nullopt, u"/usr/bin/y"), std::nullopt);
    EXPECT_EQ(kw::findProfileByModule(std::nullopt, u""), std::nullopt)
        << "the entry without a program path matches no path";
    // A given name is only turned into a file name; the path, which belongs to x, is not looked
    // up.
    EXPECT_EQ(kw::findProfileByModule(u"Today Screen", u"/usr/bin/x"), u"Today_Screen");
    EXPECT_EQ(kw::findProfileByModule(std::nullopt, std::nullopt), std::nullopt);

    kw::releaseProfileTable();
    EXPECT_TRUE(kw::profileTable.entries.empty());
    kw::dataDir = u"\\Nowhere";
    // A data folder that does not exist gives an empty table, not an error.
    EXPECT_EQ(kw::getAllConfig(), 0);
}

TEST_F(ProfileFiles, FirstOfTwoEntriesForOneProgramWins) {
    kw::profileTable.entries = {{u"first", u"/Opt/App", u"c", u"t"}, {u"second", u"/opt/app", u"c", u"t"}};
    // The second entry has exactly this spelling, but the comparison ignores case, so the order of
    // entries decides.
    EXPECT_EQ(kw::findProfileByModule(std::nullopt, u"/opt/app"), u"first");
    EXPECT_EQ(kw::findProfileByModule(std::nullopt, u"/OPT/APP"), u"first");
}

TEST_F(ProfileFiles, EnsureProfileWithoutCreatingAnything) {
    // One byte is enough: with creation switched off, only the existence of the file counts.
    kwtest::writeHostFile(file("My_App.cfg"), "0"s);
    EXPECT_TRUE(kw::ensureProfile(u"My App", false, u""));
    EXPECT_FALSE(kw::ensureProfile(u"Other", false, u""));
    kw::loadProfile(kw::appProfile, u"My App");  // a loaded profile, not a new one
    // Creation is allowed here, but the name equals the current profile's apart from case, so the
    // answer is yes without starting anything.
    EXPECT_TRUE(kw::ensureProfile(u"Other", true, u"OTHER"));
    // The current name differs this time, and the refused attempt must not leave an entry in the
    // table.
    EXPECT_FALSE(kw::ensureProfile(u"Other", true, u"My App"));
    EXPECT_TRUE(kw::profileTable.entries.empty());
}

}  // namespace
