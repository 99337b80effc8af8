// The whole system on a headless GNOME Shell, end to end and with no X server: the device's
// buttons come from an evdev stream, the device host hands them to keyRouter, keyRouter picks
// the profile of the program in front (which keyWarden's shell extension tells, with its
// process) and performs the assignment; keys, text and taps reach native probe applications
// through mutter's remote desktop, and the window actions go through the extension.
#include "support/gnome.h"
#include "wayland_road.h"
#include "wayland_taps.h"

namespace {

using kwtest::Helper;
using kwtest::kButtonKeys;

class GnomeSystem : public kwtest::WaylandRoad<kwtest::GnomeSuite> {
protected:
    // The touch driver chain for the macro's taps: tapShim loads simtouch.
    void configureDevice() override {
        setString(plat::RegRoot::currentUser, u"Software\\quillWorx\\keyWarden", u"DriverName",
                  u"simtouch.dll");
    }
};

TEST_F(GnomeSystem, EachProgramGetsItsOwnProfileAndAThirdTheDefault) {
    EXPECT_NE(devhostLog().find("foreground program: keyWarden's GNOME Shell extension"),
              std::string::npos)
        << devhostLog();
    eachProgramGetsItsOwnProfileAndAThirdTheDefault();
}

TEST_F(GnomeSystem, PressDoubleClickHoldAndWhatNoProfileTakesReachTheProgram) {
    setHoldDelay(200);
    writeAppProfile("one", "kwwlprobe", 0, {{3, "S2"}, {4, "S5"}, {5, "S6"}});
    startRouter();
    Helper& one = probe("kwwlprobe", "One", "kw.one");
    std::size_t at = 0;
    ASSERT_TRUE(press(kButtonKeys[1]));
    EXPECT_EQ(nextKey(one, at), "Down");
    ASSERT_TRUE(doubleClick(kButtonKeys[1]));
    EXPECT_EQ(nextKey(one, at), "Prior");
    ASSERT_TRUE(press(kButtonKeys[1], 700));
    EXPECT_EQ(nextKey(one, at), "Next");
    // Neither the third button nor Up is assigned: each reaches the program as itself.
    ASSERT_TRUE(press(kButtonKeys[2]));
    EXPECT_EQ(nextKey(one, at), "XF86Launch3");
    ASSERT_TRUE(press(KEY_UP));
    EXPECT_EQ(nextKey(one, at), "Up");
    EXPECT_TRUE(quiet(one, at, 600)) << ::testing::PrintToString(one.lines.seen);
}

TEST_F(GnomeSystem, TypedTextArrivesWithEnterAndCtrl) { typedTextArrivesWithEnterAndCtrl(); }

TEST_F(GnomeSystem, SwitchFullScreenTodayScreenAndClose) {
    // Button 1: press <Application switch>, hold <Application close>; button 2: <Full
    // screen>; button 3: <Today Screen>.
    writeProfile("default",
                 kwtest::profileBytes(0, {{0, "M2"}, {2, "M3"}, {3, "M4"}, {6, "A1"}}));
    startRouter();
    Helper& one = probe("kwwlprobe", "One", "kw.one");
    Helper& two = probe("kwwlprobe2", "Two", "kw.two");
    std::size_t atOne = one.lines.seen.size(), atTwo = two.lines.seen.size();

    // keyRouter takes no button while it performs the last one's action: a press that came
    // too early is pressed again (a press it took shows on the probe).
    auto pressFor = [&](std::uint16_t code, const std::string& line) {
        for (int i = 0; i < 3; ++i) {
            if (!press(code)) return false;
            if (!one.lines.await(line, 3000, &atOne).empty()) return true;
        }
        return false;
    };
    EXPECT_TRUE(pressFor(kButtonKeys[0], "state activated=1"))
        << "the other application came to the front";
    EXPECT_TRUE(pressFor(kButtonKeys[1], "state activated=1 fullscreen=1"));
    EXPECT_TRUE(pressFor(kButtonKeys[1], "state activated=1 fullscreen=0")) << "and back";
    // The desktop shown takes the windows out of the way (the front one loses the focus);
    // again, they come back.
    EXPECT_TRUE(pressFor(kButtonKeys[2], "state activated=0"));
    EXPECT_TRUE(pressFor(kButtonKeys[2], "state activated=1"));

    ASSERT_TRUE(focus("kw.one"));
    ASSERT_TRUE(press(kButtonKeys[0], 900));
    EXPECT_FALSE(one.lines.await("close", 5000, &atOne).empty());
    EXPECT_EQ(kwtest::waitExit(one.child, 5000), 0);
    EXPECT_TRUE(two.lines.await("close", 300, &atTwo).empty()) << "only the one in front";
}

// <Start Menu> opens GNOME's own application menu: its overview, where typing finds an
// application.
TEST_F(GnomeSystem, StartMenuOpensTheShellsOverview) {
    writeProfile("default", kwtest::profileBytes(0, {{0, "M1"}}));
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    std::string saved = desktop ? desktop : "";
    setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    startRouter();
    if (desktop) setenv("XDG_CURRENT_DESKTOP", saved.c_str(), 1);
    else unsetenv("XDG_CURRENT_DESKTOP");
    ASSERT_FALSE(HasFatalFailure());
    probe("kwwlprobe", "One", "kw.one");
    ASSERT_FALSE(kwtest::overviewActive(gnome));

    ASSERT_TRUE(press(kButtonKeys[0]));
    EXPECT_TRUE(kwtest::waitFor([&] { return kwtest::overviewActive(gnome); }, 5000))
        << routerLog();
    EXPECT_TRUE(kwtest::closeOverview(gnome)) << "for the tests after this one";
}

TEST_F(GnomeSystem, AButtonsMacroTapsTheProbe) {
    kwtest::writeHostFile(kwtest::hostFile(root, "\\My Documents\\keyWarden\\taps.mac"),
                          kwtest::kTaps);
    writeAppProfile("one", "kwwlprobe", 0, {{0, "MCtaps.mac"}});
    startRouter();
    Helper& one = probe("kwwlprobe", "One", "kw.one");
    ASSERT_TRUE(kwtest::GnomeSuite::fullscreenApp("kw.one"));  // its points are the screen's
    std::size_t at = 0;
    ASSERT_FALSE(one.lines.await("size 800x600", 5000, &at).empty());
    ASSERT_TRUE(press(kButtonKeys[0]));
    // Mutter delivers the first event after a pause up to some 20 ms later than the next.
    kwtest::expectTapsPlayed(one, at, 30);
}

}  // namespace
