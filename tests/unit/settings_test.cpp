// Settings in the registry and the two folders, against the real registry of a temporary
// device root.
#include <gtest/gtest.h>

#include "plat/registry.h"
#include "shared/hotkeys.h"
#include "shared/settings.h"
#include "support/device_root.h"

namespace {

using plat::RegRoot;

// Gives each test a temporary device root of its own, cleared settings and a freshly filled button
// table, so that whatever a test finds in the registry it has put there itself or the code under
// test has. The helpers open and close the product key within a single call, which lets a test mix
// them freely with readSettings and writeSettings.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = kwtest::makeDeviceRoot();
        // The settings and the button table are globals that outlive a test; without this reset,
        // values such as a delay of 700 would reach the next one.
        kw::settings = {};
        kw::initButtonKeyTable(kw::kRouterTableLength);
    }
    void TearDown() override { kwtest::removeDeviceRoot(root); }

    // Creates the key when it is missing and opens it otherwise; the caller has to close it. The
    // check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    plat::RegKey openKey(RegRoot where, std::u16string_view name) {
        plat::RegKey key;
        EXPECT_TRUE(plat::regCreateKey(where, name, key));
        return key;
    }
    void setDword(std::u16string_view name, std::uint32_t value) {
        plat::RegKey key = openKey(RegRoot::currentUser, kw::kProductKey);
        plat::regSetDword(key, name, value);
        plat::regCloseKey(key);
    }
    // An absent value comes back as nullopt, which keeps it apart from a stored 0. The key itself
    // is created if need be, so this helper cannot show whether the key existed.
    std::optional<std::uint32_t> getDword(std::u16string_view name) {
        plat::RegKey key = openKey(RegRoot::currentUser, kw::kProductKey);
        std::uint32_t value = 0;
        bool ok = plat::regGetDword(key, name, value);
        plat::regCloseKey(key);
        return ok ? std::optional(value) : std::nullopt;
    }

    kwtest::DeviceRoot root;
};

TEST_F(SettingsTest, FirstStartKeepsDefaultsAndCreatesTheKey) {
    kw::readSettings();
    EXPECT_EQ(kw::settings.delay, 0);
    EXPECT_EQ(kw::settings.lang, 0);
    // The defaults run from 0xC1 for button 1 to 0xC5 for button 5; entry 0 is not checked.
    for (std::size_t e = 1; e <= 5; ++e) EXPECT_EQ(kw::buttonKeyTable.entry(e), 0xC0 + e);
    plat::RegKey key;
    // Opened with regOpenKey and not with the helper, which would create the key and so hide that
    // readSettings had not.
    EXPECT_TRUE(plat::regOpenKey(RegRoot::currentUser, kw::kProductKey, key));
    plat::regCloseKey(key);
}

TEST_F(SettingsTest, ButtonCodesAreReadOnlyWhenRemapped) {
    setDword(u"delay", 700);
    setDword(u"lang", 2);
    // Stored while "remapped" is still missing, so the first read must pass over it and leave 0xC3
    // in place.
    setDword(u"button3", 0x84);
    kw::readSettings();
    EXPECT_EQ(kw::settings.delay, 700);
    EXPECT_EQ(kw::settings.lang, 2);
    EXPECT_EQ(kw::buttonKeyTable.entry(3), 0xC3u);

    setDword(u"remapped", 1);
    // A stored 0 is a value like any other: entry 2 must become 0 and not fall back to 0xC2.
    setDword(u"button2", 0);
    kw::readSettings();
    EXPECT_EQ(kw::buttonKeyTable.entry(2), 0u);
    EXPECT_EQ(kw::buttonKeyTable.entry(3), 0x84u);
    EXPECT_EQ(kw::buttonKeyTable.entry(4), 0xC4u);  // missing value: default stands
}

TEST_F(SettingsTest, ValueLongerThanFourBytesIsNotTaken) {
    // Differs from the cleared value 0, so the check below shows that a refused value leaves the
    // setting as it was instead of resetting it.
    kw::settings.delay = 5;
    plat::RegKey key = openKey(RegRoot::currentUser, kw::kProductKey);
    const std::uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    plat::regSetValue(key, u"delay", plat::RegType::binary, eight, sizeof eight);
    // Read as a little-endian number, 0x2C 0x01 0 0 is 0x012C, which is 300.
    const std::uint8_t four[4] = {0x2C, 0x01, 0, 0};  // any type, 4 bytes: taken
    plat::regSetValue(key, u"lang", plat::RegType::binary, four, sizeof four);
    plat::regCloseKey(key);
    kw::readSettings();
    EXPECT_EQ(kw::settings.delay, 5);
    EXPECT_EQ(kw::settings.lang, 300);
}

TEST_F(SettingsTest, WriteStoresButtonsOnlyWhenRemapped) {
    setDword(u"button1", 0x99);
    // In order: lang, delay, disabled, remapped.
    kw::settings = {1, 900, 7, 0};
    // Differs from the 0x99 in the registry, so the check of button1 tells whether the table was
    // written although remapped is 0.
    kw::buttonKeyTable.entry(1) = 0x70;
    kw::writeSettings();
    EXPECT_EQ(getDword(u"lang"), 1u);
    EXPECT_EQ(getDword(u"delay"), 900u);
    EXPECT_EQ(getDword(u"disabled"), 7u);
    EXPECT_EQ(getDword(u"remapped"), 0u);
    EXPECT_EQ(getDword(u"button1"), 0x99u);  // older value left as it was
    EXPECT_EQ(getDword(u"button2"), std::nullopt);

    // Now the table is written too, including button 2, which still has its default 0xC2, and the
    // 0 of button 5.
    kw::settings.remapped = 1;
    kw::buttonKeyTable.entry(5) = 0;
    kw::writeSettings();
    EXPECT_EQ(getDword(u"button1"), 0x70u);
    EXPECT_EQ(getDword(u"button2"), 0xC2u);
    EXPECT_EQ(getDword(u"button5"), 0u);
}

TEST_F(SettingsTest, FoldersFollowTheRegistryWithinTheirLimits) {
    struct Case {
        const char* what;
        std::optional<std::u16string> installDir, fileSyncPath;
        std::u16string expectInstall, expectData;
    };
    // The registry counts bytes with the terminator: 101 units and the closing zero are 102 units
    // of 2 bytes, 204 against a limit of 200. The install folder of 260 units likewise takes 522
    // bytes against 520.
    const std::u16string longSync = u"\\" + std::u16string(100, u'x');  // 101 units: 204 bytes
    const Case cases[] = {
        {"defaults", std::nullopt, std::nullopt, u"\\Program Files\\keyWARDEN", u"\\My Documents"},
        {"both set", u"\\Apps\\kw", u"\\Storage Card\\Sync", u"\\Apps\\kw", u"\\Storage Card\\Sync"},
        {"empty values", u"", u"", u"\\Program Files\\keyWARDEN", u"\\My Documents"},
        {"sync path over 200 bytes", std::nullopt, longSync, u"\\Program Files\\keyWARDEN",
         u"\\My Documents"},
        {"install dir over 520 bytes", std::u16string(260, u'i'), std::nullopt,
         u"\\Program Files\\keyWARDEN", u"\\My Documents"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one device root, so both keys go first; otherwise a case without a value
        // would see that of the case before.
        plat::regDeleteKey(RegRoot::localMachine, u"Software\\Apps\\quillWORX keyWARDEN");
        plat::regDeleteKey(RegRoot::localMachine, u"Software\\Microsoft\\Windows CE Services");
        // No value at all and an empty string are separate cases: the first leaves the key out,
        // the second stores an empty value. Both must end in the default folder.
        if (c.installDir) {
            plat::RegKey key = openKey(RegRoot::localMachine, u"Software\\Apps\\quillWORX keyWARDEN");
            plat::regSetString(key, u"InstallDir", *c.installDir);
            plat::regCloseKey(key);
        }
        if (c.fileSyncPath) {
            plat::RegKey key = openKey(RegRoot::localMachine, u"Software\\Microsoft\\Windows CE Services");
            plat::regSetString(key, u"FileSyncPath", *c.fileSyncPath);
            plat::regCloseKey(key);
        }
        kw::resolveFolders();
        EXPECT_EQ(kw::installDir, c.expectInstall);
        EXPECT_EQ(kw::dataDir, c.expectData);
        // Counts most in the cases without an install folder, where the test has not created this
        // key and resolveFolders must have.
        plat::RegKey key;
        EXPECT_TRUE(plat::regOpenKey(RegRoot::localMachine, u"Software\\Apps\\quillWORX keyWARDEN", key));
        plat::regCloseKey(key);
    }
    // Relies on the last case having no fileSyncPath: its key was deleted at the start of that
    // round, so it could be back only if resolveFolders had made it. A new last case with a path
    // would break this check.
    plat::RegKey sync;
    EXPECT_FALSE(plat::regOpenKey(RegRoot::localMachine, u"Software\\Microsoft\\Windows CE Services", sync))
        << "the synchronisation key is only read, never created";
    // The data folder is still the one the last case resolved, here the default.
    EXPECT_EQ(kw::dataFilePath(u"default.cfg"), u"\\My Documents\\keyWarden\\default.cfg");
}

}  // namespace
