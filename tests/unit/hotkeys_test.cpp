// Which codes the button table registers, with which modifiers, and that every code is first
// taken from whoever holds it. The registrations themselves are checked end to end through
// the device host (keyrouter e2e test).
#include <gtest/gtest.h>

#include <vector>

#include "plat/keys.h"
#include "shared/hotkeys.h"

namespace {

using Codes = std::vector<std::uint32_t>;

// Checks the hot key rules without registering anything on a real device. The code alone decides
// the modifiers, while the button table, its length and the hx4000 switch decide which codes are
// listed and in what order. setHotKey is given a recording function in place of the system's, so
// the test can see which modifier and code pairs are released. The last test changes the global
// button table and relies on initButtonKeyTable to restore it.
TEST(HotKeys, ModifiersDependOnTheCodeAlone) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0x0D, plat::MOD_KEYUP}, {0x26, 0}, {0x25, 0}, {0x20, 0}, {0x6F, 0},
        {0x70, plat::MOD_WIN},   {0x75, plat::MOD_WIN}, {0xC1, plat::MOD_WIN}, {0xCD, plat::MOD_WIN}};
    for (auto [code, modifiers] : cases) EXPECT_EQ(kw::hotKeyModifiers(code), modifiers) << code;
}

TEST(HotKeys, CodesOfTheTable) {
    kw::ButtonKeyTable defaults;
    kw::ButtonKeyTable button2Off;
    // An entry of 0 turns the button off. On an hx4000 its extra code goes too, so both 0xC2 and
    // 0xCB are absent from the expected list.
    button2Off.entry(2) = 0;
    kw::ButtonKeyTable remapped;  // button 5 taught 0xC1: the extra code follows the code
    remapped.entry(1) = 0x84;
    remapped.entry(5) = 0xC1;
    kw::ButtonKeyTable settingsTable;
    // The shorter table ends after ten entries, which drops 0x75 and 0x76 from the list.
    settingsTable.length = kw::kSettingsTableLength;

    struct Case {
        const char* what;
        const kw::ButtonKeyTable& table;
        bool hx4000;
        Codes expect;
    };
    const Case cases[] = {
        {"defaults", defaults, false,
         {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0x26, 0x28, 0x25, 0x27, 0x0D, 0x75, 0x76}},
        {"hx4000", defaults, true,
         {0xC1, 0xCA, 0xC2, 0xCB, 0xC3, 0xCC, 0xC4, 0xCD, 0xC5, 0x26, 0x28, 0x25, 0x27, 0x0D, 0x75,
          0x76}},
        {"button 2 off", button2Off, false,
         {0xC1, 0xC3, 0xC4, 0xC5, 0x26, 0x28, 0x25, 0x27, 0x0D, 0x75, 0x76}},
        {"button 2 off on an hx4000", button2Off, true,
         {0xC1, 0xCA, 0xC3, 0xCC, 0xC4, 0xCD, 0xC5, 0x26, 0x28, 0x25, 0x27, 0x0D, 0x75, 0x76}},
        {"remapped on an hx4000", remapped, true,
         {0x84, 0xC2, 0xCB, 0xC3, 0xCC, 0xC4, 0xCD, 0xC1, 0xCA, 0x26, 0x28, 0x25, 0x27, 0x0D, 0x75,
          0x76}},
        {"settings program's table", settingsTable, false,
         {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0x26, 0x28, 0x25, 0x27, 0x0D}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kw::hotKeyCodes(c.table, c.hx4000), c.expect);
    }
}

// A global, because setHotKey takes a plain function that cannot carry the list with it.
std::vector<std::pair<std::uint32_t, std::uint32_t>> dropped;
bool recordUnregisterFunc1(std::uint32_t modifiers, std::uint32_t vk) {
    dropped.emplace_back(modifiers, vk);
    return true;
}

TEST(HotKeys, EveryCodeIsTakenFromItsHolderForRegistrationAndRelease) {
    for (bool registerKey : {true, false}) {
        dropped.clear();
        kw::setHotKey(recordUnregisterFunc1, 0x0D, 0, registerKey);
        kw::setHotKey(recordUnregisterFunc1, 0xC3, 0, registerKey);
        kw::setHotKey(nullptr, 0x26, 0, registerKey);  // no UnregisterFunc1: step skipped
        // The modifiers follow from each code, as in hotKeyModifiers. The call for 0x26 leaves no
        // pair, since it had no function to call.
        const std::vector<std::pair<std::uint32_t, std::uint32_t>> expect = {
            {plat::MOD_KEYUP, 0x0D}, {plat::MOD_WIN, 0xC3}};
        EXPECT_EQ(dropped, expect);
    }
}

TEST(HotKeys, InitSetsLengthAndDefaults) {
    // Switched off first, so that the default found below must come from the initialisation.
    kw::buttonKeyTable.entry(3) = 0;
    kw::initButtonKeyTable(kw::kSettingsTableLength);
    EXPECT_EQ(kw::buttonKeyTable.length, 10u);
    EXPECT_EQ(kw::buttonKeyTable.entry(3), 0xC3u);
    // A length of 99 does not stick: the table takes its full twelve entries.
    kw::initButtonKeyTable(99);
    EXPECT_EQ(kw::buttonKeyTable.length, 12u);
}

}  // namespace
