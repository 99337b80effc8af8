// KWin's own parts of the road, beyond what every compositor shares (wayland_system_test.cpp):
// the Rotate Screen action turns the output through KWin's output management, the application
// switch passes over the windows Plasma's shell keeps for itself, and a KWin that
// refuses the restricted interfaces (no desktop entry names our programs) leaves the system
// running on the default profile with one message saying what to do.
#include "wayland_fixture.h"
#include "wayland_road.h"

#include <algorithm>

#include "action_fixture.h"
#include "plat/display.h"

namespace {

using kwtest::Helper;
using kwtest::kButtonKeys;

class KWinSession : public kwtest::ActionTestOn<kwtest::KWinSystemTest> {};

TEST_F(KWinSession, RotateScreenTurnsTheOutputAndBack) {
    writeProfile("default", kwtest::profileBytes(0, {{0, "M5"}}));
    startRouter();
    auto turned = [](std::uint32_t wanted) {
        return kwtest::waitFor(
            [wanted] {
                std::uint32_t now = 0;
                return plat::queryDisplayOrientation(now) && now == wanted;
            },
            10000);
    };
    ASSERT_TRUE(turned(plat::DMDO_0));
    ASSERT_TRUE(press(kButtonKeys[0]));
    EXPECT_TRUE(turned(plat::DMDO_90));
    ASSERT_TRUE(press(kButtonKeys[0]));
    EXPECT_TRUE(turned(plat::DMDO_0)) << "and back";
}

// Plasma's shell beside the applications (KWin offers org_kde_plasma_shell to every client).
class KWinShell : public kwtest::WaylandRoad<kwtest::KWinSuite> {
protected:
    // A window of the shell (kwwlprobe2 with a role), shown before the applications.
    Helper& shellPart(const std::string& title, const char* role) {
        auto* h = new Helper;
        owned.emplace_back(h);
        helpers.push_back(h);
        h->child = kwtest::spawn(kwtest::binPath("kwwlprobe2"), {title, "kw." + title, role}, true);
        h->lines.child = &h->child;
        EXPECT_FALSE(h->lines.await("ready ", 15000).empty()) << title << " did not show";
        return *h;
    }
};

// The shell's desktop (kept from the task bar and the switcher, as Plasma's shell asks) and a
// bare panel lie in KWin's window list below the applications; the switch, pressed on the
// device's button 1 again and again, brings the applications forward in turn and never them.
TEST_F(KWinShell, SwitchPassesOverTheShellsDesktopAndPanel) {
    writeProfile("default", kwtest::profileBytes(0, {{0, "M2"}}));
    Helper& desktop = shellPart("Desktop", "desktop");
    Helper& panel = shellPart("Panel", "panel");
    startRouter(true);
    Helper& one = probe("kwwlprobe", "One", "kw.one");
    Helper& two = probe("kwwlprobe", "Two", "kw.two");
    std::size_t atDesktop = desktop.lines.seen.size(), atPanel = panel.lines.seen.size();
    expectSwitchesInTurn({{&one, "kw.one"}, {&two, "kw.two"}, {&one, "kw.one"}, {&two, "kw.two"}},
                         [] { return focusedAppId(); });
    EXPECT_TRUE(desktop.lines.await("state activated=1", 300, &atDesktop).empty());
    EXPECT_TRUE(panel.lines.await("state activated=1", 300, &atPanel).empty());
}

// The Today Screen shows Plasma's desktop: the desktop comes to the front and the application
// loses it; pressed again, the application comes back.
TEST_F(KWinShell, TodayScreenShowsTheDesktopAndAgainBringsTheWindowsBack) {
    writeProfile("default", kwtest::profileBytes(0, {{0, "A1"}}));
    Helper& desktop = shellPart("Desktop", "desktop");
    startRouter(true);
    Helper& one = probe("kwwlprobe", "One", "kw.one");
    std::size_t atOne = one.lines.seen.size(), atDesktop = desktop.lines.seen.size();
    auto todayScreens = [&] {
        auto lines = logMessages();
        return std::count(lines.begin(), lines.end(), std::string("action: A1"));
    };

    ASSERT_TRUE(press(kButtonKeys[0]));
    EXPECT_TRUE(kwtest::waitFor([&] { return todayScreens() == 1; }, 5000));
    EXPECT_FALSE(one.lines.await("state activated=0", 5000, &atOne).empty());
    EXPECT_FALSE(desktop.lines.await("state activated=1", 5000, &atDesktop).empty());
    EXPECT_EQ(focusedAppId(), "kw.Desktop");

    ASSERT_TRUE(press(kButtonKeys[0]));
    EXPECT_TRUE(kwtest::waitFor([&] { return todayScreens() == 2; }, 5000));
    EXPECT_FALSE(one.lines.await("state activated=1", 5000, &atOne).empty()) << "and back";
    EXPECT_EQ(focusedAppId(), "kw.one");
}

// Only the test's own focus helper is granted anything.
class KWinRefusingSuite : public kwtest::KWinSuite {
protected:
    static void SetUpTestSuite() {
        startSuite(kwtest::KWinOptions{800, 600, {kwtest::programPath("kwwlfocus")}});
    }
};

class KWinRefused : public kwtest::ActionTestOn<kwtest::WaylandSystemOn<KWinRefusingSuite>> {};

TEST_F(KWinRefused, TheOneMessageTheDefaultProfileAndNothingCrashes) {
    markerProgram("\\Windows\\remnet.exe", "remnet");
    markerProgram("\\Windows\\ctlpnl.exe", "ctlpnl");
    writeProfile("default", kwtest::profileBytes(0, {{0, "A8"}}));
    // The probe's own profile, which applies only where its window is known to be in front.
    writeProfile("one", kwtest::profileBytes(0, {{0, "A4"}},
                                             kwtest::appIdentity("kwwlprobe",
                                                                 kwtest::programPath("kwwlprobe"),
                                                                 "One")));
    startRouter();
    probe("kwwlprobe", "One", "kw.one");
    ASSERT_TRUE(press(kButtonKeys[0]));
    EXPECT_TRUE(awaitMarker("remnet ")) << ::testing::PrintToString(markerLines());
    EXPECT_TRUE(kwtest::isRunning(router) && kwtest::isRunning(devhost));

    const std::string step = "install keyWarden's package";
    auto count = [&](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = text.find(step); at != std::string::npos; at = text.find(step, at + 1))
            ++n;
        return n;
    };
    std::string said = routerLog();
    EXPECT_EQ(count(said), 1u) << said;
    EXPECT_NE(said.find("only the default profile applies"), std::string::npos) << said;
    EXPECT_EQ(count(devhostLog()), 1u) << devhostLog();
    EXPECT_EQ(markerLines().size(), 1u) << "the probe's own profile never applied";
}

}  // namespace
