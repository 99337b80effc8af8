// Key, tap and volume injection, checked call by call on the platform's double.
#include <gtest/gtest.h>

#include <vector>

#include "plat/fake.h"
#include "plat/registry.h"
#include "shared/injection.h"
#include "support/device_root.h"

namespace {

using plat::fake::Call;
using Calls = std::vector<Call>;

// Checks injected keys, taps and volume changes by comparing the platform double's call log with
// exact lists. The small builders below turn arguments into the Call form that the double records,
// so an expected list reads in the order of the events. SetUp resets the double and loads the scan
// codes before each test, and clearCalls separates the steps within one. The volume test also goes
// through the registry, where the shell keeps its mute state, and depends on the order of its
// steps.
constexpr std::int64_t kFocus = 0xFFFFFFFF;
constexpr std::int64_t kDown = 0x80;
constexpr std::int64_t kUp = 0x00020000;

Call post(std::vector<std::int64_t> args) { return Call{"postKeybdMessage", std::move(args)}; }
Call keybd(std::int64_t vk, std::int64_t scan, std::int64_t flags) {
    return Call{"keybdEvent", {vk, scan, flags, 0}};
}
Call mouse(std::int64_t flags, std::int64_t x, std::int64_t y) {
    return Call{"mouseEvent", {flags, x, y, 0, 0}};
}
// Both volume functions end with this event, so it closes each expected list in the volume test.
// Its flags 6 include the 2 that marks a release in the key sequences.
const Call kSilentF11 = keybd(0x7A, 0, 6);

struct KeyCase {
    const char* what;
    std::uint32_t code;
    std::uint32_t modifier;
    Calls expected;
};

class Injection : public ::testing::Test {
protected:
    static void SetUpTestSuite() { root = kwtest::makeDeviceRoot(); }
    static void TearDownTestSuite() { kwtest::removeDeviceRoot(root); }
    void SetUp() override {
        plat::fake::reset();
        // Scan codes with bits above the low byte show that only 8 bits are passed on.
        plat::fake::setScanCode(0x10, 0x2A);
        // Passed on as 0x1D: the low byte of 0x11D.
        plat::fake::setScanCode(0x11, 0x11D);
        plat::fake::setScanCode(0x12, 0x38);
        plat::fake::setScanCode(0x43, 0x2E);
        // Stored under the full code 0x141, while the event carries 0x41. A lookup made after the
        // cut would miss it and send scan code 0.
        plat::fake::setScanCode(0x141, 0x77);
    }
    static kwtest::DeviceRoot root;
};
kwtest::DeviceRoot Injection::root;

TEST_F(Injection, SendKeyProducesTheExactEventSequence) {
    // There are two routes. Without a modifier, or with one that is not Shift, Ctrl or Alt, a key
    // becomes two posted messages. With one of those three it becomes four keybd_event calls, the
    // modifier going down first and up last so that it is held around the key. In the posted form,
    // codes 0x21 to 0x28 have no character: 0x26 goes down with a count of 0 and comes up with a
    // count of 1 and character 0.
    const std::vector<KeyCase> cases = {
        {"Up: no character going down, character 0 on release", 0x26, 0,
         {post({kFocus, 0x26, kDown, 0}), post({kFocus, 0x26, kUp, 1, kUp, 0})}},
        {"a letter carries itself both ways", 0x41, 0,
         {post({kFocus, 0x41, kDown, 1, kDown, 0x41}), post({kFocus, 0x41, kUp, 1, kUp, 0x41})}},
        {"Page Up is the first code without character", 0x21, 0,
         {post({kFocus, 0x21, kDown, 0}), post({kFocus, 0x21, kUp, 1, kUp, 0})}},
        {"Down is the last code without character", 0x28, 0,
         {post({kFocus, 0x28, kDown, 0}), post({kFocus, 0x28, kUp, 1, kUp, 0})}},
        {"blank, just below the range, carries itself", 0x20, 0,
         {post({kFocus, 0x20, kDown, 1, kDown, 0x20}), post({kFocus, 0x20, kUp, 1, kUp, 0x20})}},
        {"Select, just above the range, carries itself", 0x29, 0,
         {post({kFocus, 0x29, kDown, 1, kDown, 0x29}), post({kFocus, 0x29, kUp, 1, kUp, 0x29})}},
        {"Enter carries itself", 0x0D, 0,
         {post({kFocus, 0x0D, kDown, 1, kDown, 0x0D}), post({kFocus, 0x0D, kUp, 1, kUp, 0x0D})}},
        {"Ctrl+C through keybd_event with both scan codes cut to 8 bits", 0x43, 0x11,
         {keybd(0x11, 0x1D, 0), keybd(0x43, 0x2E, 0), keybd(0x43, 0x2E, 2), keybd(0x11, 0x1D, 2)}},
        {"Shift", 0x41, 0x10,
         {keybd(0x10, 0x2A, 0), keybd(0x41, 0, 0), keybd(0x41, 0, 2), keybd(0x10, 0x2A, 2)}},
        {"Alt+Tab", 0x09, 0x12,
         {keybd(0x12, 0x38, 0), keybd(0x09, 0, 0), keybd(0x09, 0, 2), keybd(0x12, 0x38, 2)}},
        {"the key itself is cut to 8 bits", 0x141, 0x11,
         {keybd(0x11, 0x1D, 0), keybd(0x41, 0x77, 0), keybd(0x41, 0x77, 2), keybd(0x11, 0x1D, 2)}},
        {"the Windows key is no modifier", 0x41, 0x5B,
         {post({kFocus, 0x41, kDown, 1, kDown, 0x41}), post({kFocus, 0x41, kUp, 1, kUp, 0x41})}},
    };
    for (const KeyCase& c : cases) {
        // Clears only the log; the scan codes set in SetUp must remain for the later cases.
        plat::fake::clearCalls();
        kw::sendKey(c.code, c.modifier);
        EXPECT_EQ(plat::fake::calls(), c.expected) << c.what;
    }
}

TEST_F(Injection, SendTapEndsAnyPressThenMovesPressesAndReleases) {
    kw::sendTap(30, 65535);
    // The first event releases whatever press may still be open, so that the tap starts from a
    // lifted pointer. The coordinates then pass through unscaled, with 65535 being the top of the
    // absolute range of mouse_event.
    EXPECT_EQ(plat::fake::calls(), (Calls{mouse(0x4, 0, 0), mouse(0x8001, 30, 65535),
                                          mouse(0x8002, 30, 65535), mouse(0x8004, 30, 65535)}));
}

void setShellOverrides(std::uint32_t mode, std::uint32_t saved, bool withSaved = true) {
    plat::RegKey key;
    // A failure here ends only this helper, not the test that called it.
    ASSERT_TRUE(plat::regCreateKey(plat::RegRoot::currentUser,
                                   u"ControlPanel\\Notifications\\ShellOverrides", key));
    plat::regSetDword(key, u"Mode", mode);
    if (withSaved)
        plat::regSetDword(key, u"SavedVolume", saved);
    else
        plat::regDeleteValue(key, u"SavedVolume");
    plat::regCloseKey(key);
}

// Gives {0, 0} when the key cannot be opened.
std::pair<std::uint32_t, std::uint32_t> shellOverrides() {
    plat::RegKey key;
    std::uint32_t mode = 0, saved = 0;
    if (plat::regOpenKey(plat::RegRoot::currentUser, u"ControlPanel\\Notifications\\ShellOverrides",
                         key)) {
        plat::regGetDword(key, u"Mode", mode);
        plat::regGetDword(key, u"SavedVolume", saved);
        plat::regCloseKey(key);
    }
    return {mode, saved};
}

// The saved volume is process-wide and never forgotten, so its states are walked in order.
TEST_F(Injection, VolumePairSavesAndRestoresThroughItsStates) {
    // Nothing saved yet: no volume changes, only the silent release.
    EXPECT_EQ(kw::restoreSoundVolume(), 1u);
    // The 1 returned above stands for nothing saved, the same value that the last step meets as a
    // real volume.
    EXPECT_EQ(plat::fake::calls(), Calls{kSilentF11});

    // The shell not muted: the device's volume is saved and comes back, twice.
    plat::fake::clearCalls();
    plat::fake::setVolume(0x12345678);
    // The return value is the volume that was saved, not the one just set.
    EXPECT_EQ(kw::setSoundVolume(0x66666666), 0x12345678u);
    EXPECT_EQ(plat::fake::calls(), (Calls{Call{"waveOutGetVolume", {}},
                                          Call{"waveOutSetVolume", {0x66666666}}, kSilentF11}));
    for (int i = 0; i < 2; ++i) {
        plat::fake::clearCalls();
        EXPECT_EQ(kw::restoreSoundVolume(), 0x12345678u);
        EXPECT_EQ(plat::fake::calls(),
                  (Calls{Call{"waveOutSetVolume", {0x12345678}}, kSilentF11}));
    }

    // The shell muted: its saved volume is taken, and the shell's silence is put back.
    setShellOverrides(2, 0x44444444);
    plat::fake::clearCalls();
    EXPECT_EQ(kw::setSoundVolume(0x66666666), 0x44444444u);
    // No waveOutGetVolume here: with Mode 2 the volume to save comes from SavedVolume in the
    // registry.
    EXPECT_EQ(plat::fake::calls(),
              (Calls{Call{"waveOutSetVolume", {0x66666666}}, kSilentF11}));
    setShellOverrides(0, 0);  // whatever happened meanwhile, restore writes the shell's state
    plat::fake::clearCalls();
    EXPECT_EQ(kw::restoreSoundVolume(), 0x44444444u);
    // The saved volume is set first, then 0 makes the device silent again, and the audio system is
    // told to reread the registry.
    EXPECT_EQ(plat::fake::calls(),
              (Calls{Call{"waveOutSetVolume", {0x44444444}}, Call{"waveOutSetVolume", {0}},
                     Call{"audioUpdateFromRegistry", {}}, kSilentF11}));
    // Both values were set to 0 before the restore, so finding 2 and 0x44444444 shows that the
    // restore wrote them.
    EXPECT_EQ(shellOverrides(), std::make_pair(2u, 0x44444444u));

    // Muted without a saved value: the volume saved before stays.
    setShellOverrides(2, 0, false);
    // The step before left 0x44444444 saved, and with SavedVolume deleted there is nothing to
    // replace it.
    EXPECT_EQ(kw::setSoundVolume(0x66666666), 0x44444444u);

    // A real volume of exactly 1 reads as nothing saved: the restore changes no volume.
    setShellOverrides(0, 0);
    plat::fake::setVolume(1);
    EXPECT_EQ(kw::setSoundVolume(0x66666666), 1u);
    plat::fake::clearCalls();
    kw::restoreSoundVolume();
    EXPECT_EQ(plat::fake::calls(), Calls{kSilentF11});
    // The volume set above stays in force, since the restore had nothing it could put back.
    EXPECT_EQ(plat::fake::volume(), 0x66666666u);
}

}  // namespace
