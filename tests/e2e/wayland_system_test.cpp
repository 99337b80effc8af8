// The whole system in a Wayland session, end to end on each headless compositor (sway, KWin)
// with no X server: the device's buttons come from an evdev stream (a pipe standing in for the
// input node), the device host hands them to keyRouter, keyRouter picks the profile of the
// program in front by its path and performs the assignment, and native probe applications show
// what reached them: keys, pointer presses, activation, full screen and close. The same road
// runs on every compositor (typed tests), so an adapter is held to what the others do.
#include "wayland_road.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <type_traits>

#include "plat/desktop.h"
#include "plat/text.h"
#include "support/session_user.h"
#include "support/xserver.h"
#include "wayland_taps.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using kwtest::Helper;
using kwtest::kButtonKeys;
using Clock = std::chrono::steady_clock;

template <class Compositor>
class WaylandSystem : public kwtest::WaylandRoad<Compositor> {};

// Test names carry the compositor: WaylandSystem/Sway.…, WaylandSystem/KWin.…
struct CompositorName {
    template <class T>
    static std::string GetName(int) {
        return std::is_same_v<T, kwtest::SwaySuite> ? "Sway" : "KWin";
    }
};
using Compositors = ::testing::Types<kwtest::SwaySuite, kwtest::KWinSuite>;
TYPED_TEST_SUITE(WaylandSystem, Compositors, CompositorName);

// ---- profiles by program path ----

TYPED_TEST(WaylandSystem, EachProgramGetsItsOwnProfileAndAThirdTheDefault) {
    this->eachProgramGetsItsOwnProfileAndAThirdTheDefault();
}

// Two scripts that one interpreter runs are two programs: the compositor names python's
// process for both windows, and each script's profile applies all the same.
TYPED_TEST(WaylandSystem, TwoScriptsOfOneInterpreterEachGetTheirOwnProfile) {
    if (!std::is_same_v<TypeParam, kwtest::SwaySuite>)
        GTEST_SKIP() << "shown on sway, whose IPC names the process that connected";
    std::vector<std::string> scripts = kwtest::scriptProbes(this->root.path);
    if (scripts.empty()) GTEST_SKIP() << "no /usr/bin/python3";
    this->writeAppProfile("one", scripts[0], 0, {{0, "S2"}});
    this->writeAppProfile("two", scripts[1], 0, {{0, "S1"}});
    this->writeProfile("default", kwtest::profileBytes(0, {{0, "S6"}}));
    this->startRouter();
    // The script connects to the compositor itself and shows the native probe on that connection.
    auto start = [&](const std::string& script, const std::string& title,
                     const std::string& appId) -> Helper& {
        auto* h = new Helper;
        this->owned.emplace_back(h);
        this->helpers.push_back(h);
        h->child = kwtest::spawn(script, {title, appId, kwtest::binPath("kwwlprobe")}, true);
        h->lines.child = &h->child;
        EXPECT_FALSE(h->lines.await("ready ", 15000).empty()) << script << " did not show";
        EXPECT_TRUE(this->focus(appId));
        return *h;
    };
    Helper& one = start(scripts[0], "One", "kw.one");
    std::size_t atOne = 0, atTwo = 0;
    ASSERT_TRUE(this->press(kButtonKeys[0]));
    EXPECT_EQ(this->nextKey(one, atOne), "Down");

    Helper& two = start(scripts[1], "Two", "kw.two");
    ASSERT_TRUE(this->press(kButtonKeys[0]));
    EXPECT_EQ(this->nextKey(two, atTwo), "Up");

    ASSERT_TRUE(this->focus("kw.one"));
    ASSERT_TRUE(this->press(kButtonKeys[0]));
    EXPECT_EQ(this->nextKey(one, atOne), "Down");
    EXPECT_TRUE(this->quiet(two, atTwo, 300));
}

TYPED_TEST(WaylandSystem, NoDefaultsAndTheDisabledListGiveTheButtonsBack) {
    this->writeAppProfile("one", "kwwlprobe", 1, {{3, "S2"}});
    this->writeProfile("default", kwtest::profileBytes(0, {{0, "S1"}, {6, "S1"}}));
    kwtest::writeHostFile(kwtest::hostFile(this->root, "\\My Documents\\keyWarden\\kwDisabledApps.txt"),
                          "Applications that keep their buttons\r\n,Other,Left Alone,\r\n");
    this->startRouter();
    Helper& one = this->probe("kwwlprobe", "One", "kw.one");
    std::size_t at = 0;
    ASSERT_TRUE(this->press(kButtonKeys[0]));
    EXPECT_EQ(this->nextKey(one, at), "XF86Launch1") << "no default for a profile that forbids it";
    ASSERT_TRUE(this->press(kButtonKeys[1]));
    EXPECT_EQ(this->nextKey(one, at), "Down");

    // A window the disabled list names gets its buttons back although the default assigns them.
    Helper& alone = this->probe("kwwlprobe2", "Left Alone", "kw.alone");
    std::size_t atAlone = 0;
    for (int button : {2, 0}) {
        ASSERT_TRUE(this->press(kButtonKeys[button]));
        EXPECT_EQ(this->nextKey(alone, atAlone), "XF86Launch" + std::to_string(button + 1));
    }
    EXPECT_TRUE(this->quiet(alone, atAlone, 500));
}

// The longest title and app_id a client can send (a Wayland message holds 4096 bytes): the
// service still follows the foreground and gives the default profile's key.
TYPED_TEST(WaylandSystem, TheLongestTitleAndAppIdGetTheDefaultProfile) {
    this->writeProfile("default", kwtest::profileBytes(0, {{0, "S2"}}));
    this->startRouter();
    std::string title(4000, 'T'), appId(4000, 'a');
    Helper& wide = this->probe("kwwlprobe", title, appId);
    std::size_t at = 0;
    ASSERT_TRUE(this->press(kButtonKeys[0]));
    EXPECT_EQ(this->nextKey(wide, at), "Down");
    EXPECT_TRUE(kwtest::isRunning(this->router));
}

// ---- the button's timing ----

// The service samples the button 20 times over the hold delay plus 300 ms and acts when the
// window ends: the key arrives that long after the press, whatever the stroke was.
TYPED_TEST(WaylandSystem, PressDoubleClickAndHoldAfterTheTwentySampleWindow) {
    this->setHoldDelay(200);  // 20 samples of (200 + 300) / 20 = 25 ms
    constexpr auto window = std::chrono::milliseconds(500);
    this->writeAppProfile("one", "kwwlprobe", 0, {{3, "S2"}, {4, "S5"}, {5, "S6"}});
    this->startRouter();
    Helper& one = this->probe("kwwlprobe", "One", "kw.one");
    struct Case {
        const char* stroke;
        std::vector<std::pair<int, int>> timing;
        const char* key;
    };
    const Case cases[] = {{"press", {{0, 40}}, "Down"},
                          {"double click", {{0, 30}, {80, 30}}, "Prior"},
                          {"hold", {{0, 700}}, "Next"}};
    std::size_t at = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stroke);
        auto pressed = Clock::now();
        ASSERT_TRUE(this->strokes(kButtonKeys[1], c.timing));
        std::string line = one.lines.await("key press ", 4000, &at);
        ASSERT_EQ(line.substr(10, line.find(' ', 10) - 10), c.key) << line;
        long long us = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + line.find("t="), "t=%lld", &us), 1) << line;
        // The probe's time stamps and ours are both the monotonic clock.
        auto arrived = Clock::time_point(std::chrono::microseconds(us));
        EXPECT_GE(arrived - pressed, window - std::chrono::milliseconds(5));
        EXPECT_LT(arrived - pressed, window + std::chrono::milliseconds(700)) << "a loaded machine";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_TRUE(this->quiet(one, at, 600)) << ::testing::PrintToString(one.lines.seen);
}

TYPED_TEST(WaylandSystem, UnassignedButtonAndUnassignedUpReachTheProbeAsThemselves) {
    this->writeAppProfile("one", "kwwlprobe", 0, {{3, "S2"}});
    this->startRouter(true);
    Helper& one = this->probe("kwwlprobe", "One", "kw.one");
    std::size_t at = 0;
    ASSERT_TRUE(this->press(kButtonKeys[2]));
    EXPECT_EQ(this->nextKey(one, at), "XF86Launch3") << ::testing::PrintToString(one.lines.seen);
    ASSERT_TRUE(this->press(KEY_UP));
    EXPECT_EQ(this->nextKey(one, at), "Up");
    EXPECT_FALSE(one.lines.await("key release Up", 2000).empty());
    EXPECT_TRUE(this->quiet(one, at, 800));
    // keyRouter saw the arrow once: its own injection did not come back as a hot key.
    auto lines = this->logMessages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "key: 26, up: 1"), 1)
        << ::testing::PrintToString(lines);
}

// sway's own: what its sessions have or lack beside the shared road.
class WaylandSystemOnSway : public WaylandSystem<kwtest::SwaySuite> {};

// Without Xwayland there is nothing to show keyWarden's Start menu on: <Start Menu> opens
// nothing, and keyRouter says so in one line of its own (no helper program complains). Nothing
// serves the input panel on this compositor either, and keyRouter says so too.
TEST_F(WaylandSystemOnSway, StartMenuWithoutXwaylandAndTheInputPanelSayTheyAreNotThere) {
    writeProfile("default", kwtest::profileBytes(0, {{0, "M1"}, {3, "A3"}}));
    std::string err = root.path + "/router.err";
    startRouter(true, err);
    Helper& one = probe("kwwlprobe", "One", "kw.one");
    (void)one;
    ASSERT_TRUE(press(kButtonKeys[0]));
    ASSERT_TRUE(kwtest::waitFor([&] { return logHas("action: M1"); }, 5000)) << ::testing::PrintToString(logMessages());
    ASSERT_TRUE(press(kButtonKeys[1]));
    EXPECT_TRUE(kwtest::waitFor([&] {
        return kwtest::readHostFile(err).find("keyRouter: <Input panel (SIP)> is not available on this system\n") !=
               std::string::npos;
    }, 5000)) << kwtest::readHostFile(err);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::string said = kwtest::readHostFile(err);
    EXPECT_EQ(said.find("kwshell"), std::string::npos) << said;
    const std::string startMenu = "keyRouter: <Start Menu> is not available on this system\n";
    std::size_t at = said.find(startMenu);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(startMenu, at + 1), std::string::npos) << "once a press: " << said;
}

// Where the session runs Xwayland (an X server standing in for it here), <Start Menu> puts up
// keyWarden's popup as an X window, although every program of the session, the popup's
// launcher among them, chose Wayland; a second press closes it.
TEST_F(WaylandSystemOnSway, StartMenuOnXwaylandIsAnXPopup) {
    writeProfile("default", kwtest::profileBytes(0, {{0, "M1"}}));
    kwtest::XServer x = kwtest::startXServer(480, 640);
    startRouter();
    unsetenv("DISPLAY");
    Display* dpy = XOpenDisplay(x.display.c_str());
    ASSERT_NE(dpy, nullptr);
    // The popup's window on the X server: a mapped child of the root of its class.
    auto popup = [&] {
        ::Window rootWindow = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        bool found = false;
        if (XQueryTree(dpy, DefaultRootWindow(dpy), &rootWindow, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !found; ++i) {
                XClassHint hint{};
                XWindowAttributes attrs{};
                if (!XGetClassHint(dpy, children[i], &hint)) continue;
                found = std::string(hint.res_class ? hint.res_class : "") == "kwStartMenuCls" &&
                        XGetWindowAttributes(dpy, children[i], &attrs) && attrs.map_state == IsViewable;
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
            if (children) XFree(children);
        }
        return found;
    };
    ASSERT_TRUE(press(kButtonKeys[0]));
    EXPECT_TRUE(kwtest::waitFor(popup, 10000)) << routerLog();
    ASSERT_TRUE(press(kButtonKeys[0]));
    EXPECT_TRUE(kwtest::waitFor([&] { return !popup(); }, 10000)) << "a second press closes it";
    EXPECT_EQ(routerLog().find("kwshell"), std::string::npos) << routerLog();
    XCloseDisplay(dpy);
    kwtest::stopXServer(x);
}

// sway with Xwayland, whose X clients are toplevels like any other.
class SwayXwaylandSuite : public kwtest::SwaySuite {
protected:
    static void SetUpTestSuite() {
        unsetenv("DISPLAY");
        sway = kwtest::startSway(20000, true);
    }
};
class WaylandSystemOnSwayXwayland : public WaylandSystem<SwayXwaylandSuite> {};

// An X desktop's own windows on Xwayland (its desktop and a dock, which sway lists among the
// toplevels) beside two applications: the switch, pressed on the device's button 1 again and
// again, brings the applications forward in turn and never them.
TEST_F(WaylandSystemOnSwayXwayland, SwitchPassesOverAnXDesktopsOwnWindows) {
    writeProfile("default", kwtest::profileBytes(0, {{0, "M2"}}));
    // Made by an X client of the session's user (sway's Xwayland admits no other).
    auto desktopPart = [&](const char* title, const char* type, const char* height) {
        std::string log = root.path + "/" + title + ".out";
        pid_t pid = kwtest::spawnAsUser(
            kwtest::kSwayUser,
            {kwtest::binPath("kwprobe"), title, title, "800", height, "0", "0", type},
            {"DISPLAY=" + sway.xDisplay, "PATH=/usr/bin:/bin"}, log, sway.runtimeDir);
        EXPECT_TRUE(kwtest::waitFor(
            [&] { return kwtest::readHostFile(log).find("ready") != std::string::npos; }, 10000))
            << title << ": " << kwtest::readHostFile(log);
        return pid;
    };
    pid_t parts[] = {desktopPart("Desktop", "DESKTOP", "600"), desktopPart("Panel", "DOCK", "20")};
    startRouter(true);
    Helper& one = probe("kwwlprobe", "One", "kw.one");
    Helper& two = probe("kwwlprobe2", "Two", "kw.two");
    expectSwitchesInTurn({{&one, "kw.one"}, {&two, "kw.two"}, {&one, "kw.one"}}, [] {
        return plat::toUtf8(plat::getClassName(plat::getForegroundWindow(), 256));
    });
    for (pid_t& pid : parts) kwtest::endProcess(pid);
}

// Phosh's on-screen keyboard, over its D-Bus interface: shown when hidden, hidden when shown.
TEST_F(WaylandSystemOnSway, InputPanelShowsAndHidesTheOnScreenKeyboard) {
    std::string socket = root.path + "/session_bus";
    kwtest::Child bus = kwtest::spawn("/usr/bin/dbus-daemon",
                                      {"--session", "--nofork", "--address=unix:path=" + socket});
    ASSERT_TRUE(kwtest::waitFor([&] { return std::filesystem::exists(socket); }, 10000));
    const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    std::string saved = before ? before : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
    Helper keyboard;
    keyboard.child = kwtest::spawn(kwtest::binPath("kwosk"), {}, true);
    keyboard.lines.child = &keyboard.child;
    bool ready = !keyboard.lines.await("ready", 10000).empty();
    writeProfile("default", kwtest::profileBytes(0, {{0, "A3"}}));
    if (ready) startRouter();
    if (before) setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    else unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (ready && !HasFatalFailure()) {
        probe("kwwlprobe", "One", "kw.one");
        EXPECT_TRUE(press(kButtonKeys[0]));
        EXPECT_FALSE(keyboard.lines.await("visible 1", 5000).empty()) << "the keyboard was not shown";
        EXPECT_TRUE(press(kButtonKeys[0]));
        EXPECT_FALSE(keyboard.lines.await("visible 0", 5000).empty()) << "the keyboard was not hidden";
    }
    EXPECT_TRUE(ready) << "the stand-in keyboard did not come on the bus";
    kwtest::stop(keyboard.child);
    kwtest::stop(bus);
}

// ---- actions through the compositor ----

TYPED_TEST(WaylandSystem, TypedTextArrivesWithEnterAndCtrl) {
    this->typedTextArrivesWithEnterAndCtrl();
}

TYPED_TEST(WaylandSystem, SwitchCloseAndFullScreenThroughTheCompositor) {
    // Button 1: press <Application switch>, hold <Application close>; button 2: <Full screen>.
    this->writeProfile("default", kwtest::profileBytes(0, {{0, "M2"}, {2, "M3"}, {3, "M4"}}));
    this->startRouter();
    Helper& one = this->probe("kwwlprobe", "One", "kw.one");
    Helper& two = this->probe("kwwlprobe2", "Two", "kw.two");
    std::size_t atOne = one.lines.seen.size(), atTwo = two.lines.seen.size();

    ASSERT_TRUE(this->press(kButtonKeys[0]));
    EXPECT_FALSE(one.lines.await("state activated=1", 5000, &atOne).empty())
        << "the other application came to the front";

    ASSERT_TRUE(this->press(kButtonKeys[1]));
    EXPECT_FALSE(one.lines.await("state activated=1 fullscreen=1", 5000, &atOne).empty());
    ASSERT_TRUE(this->press(kButtonKeys[1]));
    EXPECT_FALSE(one.lines.await("state activated=1 fullscreen=0", 5000, &atOne).empty())
        << "and back";

    ASSERT_TRUE(this->press(kButtonKeys[0], 900));
    EXPECT_FALSE(one.lines.await("close", 5000, &atOne).empty());
    EXPECT_EQ(kwtest::waitExit(one.child, 5000), 0);
    EXPECT_TRUE(two.lines.await("close", 300, &atTwo).empty()) << "only the one in front";
}

// A press, a move 100 ms later and a release 200 ms after that; the first record's pause
// belongs to an earlier recording.
using kwtest::kTaps;

// Taps of a macro reach the application as pointer presses at a quarter of the recorded
// points, each after its recorded pause (the first record's pause is never waited).
template <class Compositor>
class WaylandTaps : public WaylandSystem<Compositor> {
protected:
    // The touch driver chain: the device host loads tapShim, tapShim loads simtouch.
    void configureDevice() override {
        this->setString(plat::RegRoot::currentUser, u"Software\\quillWorx\\keyWarden", u"DriverName",
                  u"simtouch.dll");
    }
    // The press, move and release of kTaps, with their spacing, the first on time.
    void expectPlayed(Helper& probe, std::size_t& at) { kwtest::expectTapsPlayed(probe, at, 0); }
    // Button 1 of the probe's profile plays kTaps.
    void pressButtonOfMacro() {
        kwtest::writeHostFile(kwtest::hostFile(this->root, "\\My Documents\\keyWarden\\taps.mac"), kTaps);
        this->writeAppProfile("one", "kwwlprobe", 0, {{0, "MCtaps.mac"}});
        this->startRouter();
        Helper& one = this->probe("kwwlprobe", "One", "kw.one");
        std::size_t at = 0;
        ASSERT_TRUE(this->press(kButtonKeys[0]));
        expectPlayed(one, at);
        if (this->HasFailure()) ADD_FAILURE() << "the device host said: " << this->devhostLog();
    }
};

TYPED_TEST_SUITE(WaylandTaps, Compositors, CompositorName);

TYPED_TEST(WaylandTaps, MacroplayTapsTheProbe) {
    kwtest::writeHostFile(kwtest::hostFile(this->root, "\\My Documents\\keyWarden\\taps.mac"), kTaps);
    Helper& one = this->probe("kwwlprobe", "One", "kw.one");
    kwtest::Child play =
        kwtest::spawn(kwtest::binPath("macroplay"), {"\\My Documents\\keyWarden\\taps.mac"});
    ASSERT_EQ(kwtest::waitExit(play, 10000), 0);
    std::size_t at = 0;
    this->expectPlayed(one, at);
}

TYPED_TEST(WaylandTaps, AButtonsMacroTapsTheProbe) { this->pressButtonOfMacro(); }

// No touch panel below tapShim (a desktop; a phone whose panel is not routed through it):
// macros still play, injection needs no touch driver.
template <class Compositor>
class WaylandTapsWithoutTouchPanel : public WaylandTaps<Compositor> {
protected:
    void configureDevice() override {}
};
TYPED_TEST_SUITE(WaylandTapsWithoutTouchPanel, Compositors, CompositorName);

TYPED_TEST(WaylandTapsWithoutTouchPanel, AButtonsMacroTapsTheProbe) { this->pressButtonOfMacro(); }

// ---- the session's end ----

// Its own compositor (the suite's is stopped here): a user's programs end with their session.
template <class Compositor>
class WaylandSessionEnd : public WaylandSystem<Compositor> {};
TYPED_TEST_SUITE(WaylandSessionEnd, Compositors, CompositorName);

TYPED_TEST(WaylandSessionEnd, EveryProgramEndsCleanlyWhenTheCompositorGoesAway) {
    this->startRouter(true);
    Helper& one = this->probe("kwwlprobe", "One", "kw.one");
    TypeParam::stopCompositor();
    EXPECT_EQ(kwtest::waitExit(this->router, 10000), 0) << "keyRouter did not end";
    this->router = {};
    EXPECT_TRUE(this->logHas("Quit keyRouter...")) << ::testing::PrintToString(this->logMessages());
    EXPECT_EQ(kwtest::waitExit(this->devhost, 10000), 0) << this->devhostLog();
    this->devhost = {};
    EXPECT_NE(this->devhostLog().find("the Wayland compositor went away"), std::string::npos)
        << this->devhostLog();
    EXPECT_NE(kwtest::waitExit(one.child, 5000), -1);
}

}  // namespace
