// The actions' decisions that need no window system: volume steps with their clamping, the
// switch candidates, the full-screen geometry on a 240 x 320 device, keystroke-text lookup and
// typing, and the folder <Rotate Screen> starts its tool from.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "plat/registry.h"
#include "service/action_families.h"
#include "service/action_rules.h"
#include "shared/settings.h"
#include "support/device_root.h"
#include "support/process.h"

namespace {

using kw::KeystrokeStep;

TEST(VolumeStep, EightStepsFromSilenceToFullAndBack) {
    std::vector<std::uint32_t> up;
    std::uint32_t v = 0;
    for (int i = 0; i < 8; ++i) up.push_back(v = kw::steppedVolume(v, true));
    EXPECT_EQ(up, (std::vector<std::uint32_t>{0x22222222, 0x44444444, 0x66666666, 0x88888888,
                                              0xAAAAAAAA, 0xCCCCCCCC, 0xEEEEEEEE, 0xFFFFFFFF}));
    EXPECT_EQ(kw::steppedVolume(0xFFFFFFFF, true), 0xFFFFFFFFu);
    EXPECT_EQ(kw::steppedVolume(0xDDDDDDDD, true), 0xFFFFFFFFu) << "the last step that fits";
    EXPECT_EQ(kw::steppedVolume(0xDDDDDDDE, true), 0xFFFFFFFFu);

    std::vector<std::uint32_t> down;
    v = 0xFFFFFFFF;
    for (int i = 0; i < 8; ++i) down.push_back(v = kw::steppedVolume(v, false));
    EXPECT_EQ(down, (std::vector<std::uint32_t>{0xDDDDDDDD, 0xBBBBBBBB, 0x99999999, 0x77777777,
                                                0x55555555, 0x33333333, 0x11111111, 0}));
    EXPECT_EQ(kw::steppedVolume(0x22222222, false), 0u);
    EXPECT_EQ(kw::steppedVolume(0x22222221, false), 0u);
    EXPECT_EQ(kw::steppedVolume(0, false), 0u);
}

TEST(SwitchCandidate, Table) {
    constexpr std::uint32_t visible = 0x10000000, popup = 0x80000000, child = 0x40000000;
    constexpr std::uint32_t tool = 0x80;  // the desktop's own window
    struct Case {
        std::uint32_t style;
        std::u16string cls, title;
        bool parent, expect;
        std::uint32_t exStyle = 0;
    } cases[] = {
        {visible, u"kwProbe", u"Probe", false, true},
        {0, u"kwProbe", u"Probe", false, false},                 // hidden
        {visible, u"kwProbe", u"", false, false},                // untitled
        {visible, u"kwProbe", u"Probe", true, false},            // has a parent
        {visible, u"ActiveSyncCls", u"Sync", false, false},
        {visible, u"menu_worker", u"Menu", false, false},
        {visible, u"Worker", u"W", false, true},                 // case-sensitive test
        {0, u"DesktopExplorerWindow", u"", true, true},          // Today screen, any style
        {popup, u"Dialog", u"Question", true, true},
        {child, u"MyDialogCls", u"Q", true, true},
        {popup, u"Dialog", u"", false, false},                   // untitled dialog
        {0, u"Dialog", u"Question", false, false},               // neither popup nor child
        {visible, u"Xfdesktop", u"Desktop", false, false, tool}, // a desktop's desktop
        {popup, u"PanelDialog", u"Panel", true, false, tool},
        {0, u"DesktopExplorerWindow", u"Desktop", false, true, tool},  // the device's Today
    };
    for (const Case& c : cases)
        EXPECT_EQ(kw::isSwitchCandidate(c.style, c.exStyle, c.cls, c.title, c.parent), c.expect)
            << std::string(c.cls.begin(), c.cls.end()) << " style " << std::hex << c.style;
}

TEST(FullScreenGeometry, PortraitDeviceWithAndWithoutMenuBar) {
    // y = 26 to 294 with a menu bar below: to the top and down to 320.
    auto in = kw::fullScreenMove({0, 26, 240, 294});
    ASSERT_TRUE(in);
    EXPECT_EQ((std::vector<int>{in->x, in->y, in->width, in->height}),
              (std::vector<int>{0, 0, 240, 320}));
    // Already ending at the bottom: no extra height.
    auto noBar = kw::fullScreenMove({0, 26, 240, 320});
    ASSERT_TRUE(noBar);
    EXPECT_EQ((std::vector<int>{noBar->y, noBar->height}), (std::vector<int>{0, 320}));
    // Landscape bottom.
    EXPECT_EQ(kw::fullScreenMove({0, 26, 320, 240})->height, 240);
    EXPECT_FALSE(kw::fullScreenMove({0, 0, 240, 320})) << "already at the top";
    EXPECT_FALSE(kw::fullScreenMove({0, -5, 240, 320}));

    auto out = kw::restoreMove({0, 0, 240, 320});
    ASSERT_TRUE(out);
    EXPECT_EQ((std::vector<int>{out->x, out->y, out->width, out->height}),
              (std::vector<int>{0, 26, 240, 268}));
    EXPECT_FALSE(kw::restoreMove({0, 26, 240, 320})) << "not in full screen";
}

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(KeystrokeText, FirstOccurrenceAnywhereUpToTheLineEnd) {
    auto file = bytes("xCopy\xA7x1\r\nCopy\xA7""c1\r\nsig\xA7Regards~\r\nopen\xA7no end");
    struct Case {
        std::string name;
        std::optional<std::string> text;
    } cases[] = {
        {"Copy", "x1"},   // the end of an earlier name wins: the first occurrence counts
        {"xCopy", "x1"},
        {"sig", "Regards~"},
        {"open", std::nullopt},  // no CR LF after it
        {"missing", std::nullopt},
        {"cop", std::nullopt},   // case-sensitive
    };
    for (const Case& c : cases) {
        auto found = kw::findKeystrokeText(file, c.name);
        EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, c.text) << c.name;
    }
    EXPECT_FALSE(kw::findKeystrokeText({}, "Copy"));
}

TEST(KeystrokeText, StepsOfEveryMark) {
    auto steps = kw::keystrokeSteps("a~^c\xBBx\xAB!\xFC");
    struct Want {
        KeystrokeStep::Kind kind;
        std::uint32_t code, modifier, before, after;
    } want[] = {
        {KeystrokeStep::character, 'a', 0, 0, 20},
        {KeystrokeStep::key, 13, 0, 0, 100},
        {KeystrokeStep::key, 'C', 0x11, 100, 20},  // the letter's key, not number-pad 3
        {KeystrokeStep::key, 'X', 0x12, 100, 20},
        {KeystrokeStep::menuCommand, 0, 0, 0, 100},
        {KeystrokeStep::character, '!', 0, 0, 20},  // typed, not Page Up
        {KeystrokeStep::character, 0xFC, 0, 0, 20},
    };
    ASSERT_EQ(steps.size(), std::size(want));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].kind, want[i].kind) << i;
        EXPECT_EQ(steps[i].code, want[i].code) << i;
        EXPECT_EQ(steps[i].modifier, want[i].modifier) << i;
        EXPECT_EQ(steps[i].sleepBeforeMs, want[i].before) << i;
        EXPECT_EQ(steps[i].sleepAfterMs, want[i].after) << i;
    }
    // cp1252 0x80 is the euro sign; a mark at the end takes the line's CR.
    EXPECT_EQ(kw::keystrokeSteps("\x80")[0].code, 0x20ACu);
    auto last = kw::keystrokeSteps("^");
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].code, 13u);
    EXPECT_EQ(last[0].modifier, 0x11u);
}

void setFolderValue(std::u16string_view key, std::u16string_view name, std::u16string_view value) {
    plat::RegKey k;
    ASSERT_TRUE(plat::regCreateKey(plat::RegRoot::localMachine, key, k));
    plat::regSetString(k, name, value);
    plat::regCloseKey(k);
}

TEST(RotateScreen, StartsFromTheInstallationFolderOfNowAndChangesNoFolder) {
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    constexpr std::u16string_view install = u"Software\\Apps\\quillWORX keyWARDEN";
    constexpr std::u16string_view sync = u"Software\\Microsoft\\Windows CE Services";
    setFolderValue(install, u"InstallDir", u"\\Apps\\kw");
    setFolderValue(sync, u"FileSyncPath", u"\\Sync");
    kw::resolveFolders();
    // Both move while the service runs; a marker rotate.exe lies in the new installation folder.
    setFolderValue(install, u"InstallDir", u"\\Apps\\kw2");
    setFolderValue(sync, u"FileSyncPath", u"\\Elsewhere");
    std::string tool = kwtest::hostFile(root, "\\Apps\\kw2\\rotate.exe");
    std::string marker = root.path + "/rotated";
    kwtest::makeFolders(root.path + "/Apps/kw2");
    kwtest::writeHostFile(tool, "#!/bin/sh\ntouch '" + marker + "'\n");
    chmod(tool.c_str(), 0700);

    kw::performSystemAction('M', '5');
    EXPECT_TRUE(kwtest::waitFor([&] { return access(marker.c_str(), F_OK) == 0; }, 10000));
    EXPECT_EQ(kw::installDir, u"\\Apps\\kw");
    EXPECT_EQ(kw::dataDir, u"\\Sync") << "the data folder of every other path stays";
    kwtest::removeDeviceRoot(root);
}

}  // namespace
