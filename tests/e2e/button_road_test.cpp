// The road of a button end to end: real XTest presses on Xvfb reach keyRouter through the
// device host, keyRouter classifies them, picks the profile of the program in front and
// performs the assignment, and the probe application shows what arrived.
#include "action_fixture.h"

#include <csignal>
#include <cstdlib>
#include <sstream>

#include "macro_bytes.h"
#include "plat/desktop.h"
#include "support/evdev.h"
#include "support/hotkeys.h"
#include "plat/window.h"

namespace {

using kwtest::Helper;

class ButtonRoad : public kwtest::RouterTest {
protected:
    void press(const char* keysym, int holdMs) {
        key(keysym, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        key(keysym, false);
    }
    void doubleClick(const char* keysym) {
        press(keysym, 30);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        press(keysym, 30);
    }

    // The next key press the probe prints after `from`, as its keysym name.
    std::string nextKey(Helper& probe, std::size_t& from, int ms = 4000) {
        std::string line = probe.lines.await("key press ", ms, &from);
        if (line.empty()) return {};
        return line.substr(10, line.find(' ', 10) - 10);
    }
    // No further key press within ms.
    bool quiet(Helper& probe, std::size_t from, int ms) {
        return probe.lines.await("key press ", ms, &from).empty();
    }
};

TEST_F(ButtonRoad, PressDoubleClickAndHoldOfButtonTwoDeliverTheirKeys) {
    writeProbeProfile(0, {{3, "S2"}, {4, "S5"}, {5, "S6"}});
    Helper& probe = helper("kwprobe", {});
    startRouter();
    std::size_t at = 0;
    press("XF86Launch2", 40);
    EXPECT_EQ(nextKey(probe, at), "Down");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    doubleClick("XF86Launch2");
    EXPECT_EQ(nextKey(probe, at), "Prior");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    press("XF86Launch2", 900);
    EXPECT_EQ(nextKey(probe, at), "Next");
    EXPECT_TRUE(quiet(probe, at, 800)) << ::testing::PrintToString(probe.lines.seen);
}

// Button 5 on a device whose key X cannot carry (KEY_MACRO1, 0xC5 by the default table),
// read by the device host from a pipe standing in for the device node and played with the
// timing it was recorded with.
TEST_F(ButtonRoad, ButtonFromEvdevBeyondXGivesPressDoubleClickAndHold) {
    kwtest::EvdevPipe buttons = kwtest::makeEvdevPipe(root.path + "/buttons");
    kwtest::setEvdevButtons(buttons.path);
    restartDevhost();
    writeProbeProfile(0, {{12, "S2"}, {13, "S5"}, {14, "S6"}});
    Helper& probe = helper("kwprobe", {});
    startRouter();
    ASSERT_TRUE(kwtest::plugIn(buttons));
    std::size_t at = 0;
    ASSERT_TRUE(kwtest::play(buttons, kwtest::keyRecording(KEY_MACRO1, {{0, 40}})));
    EXPECT_EQ(nextKey(probe, at), "Down");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(kwtest::play(buttons, kwtest::keyRecording(KEY_MACRO1, {{0, 30}, {80, 30}})));
    EXPECT_EQ(nextKey(probe, at), "Prior");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(kwtest::play(buttons, kwtest::keyRecording(KEY_MACRO1, {{0, 900}})));
    EXPECT_EQ(nextKey(probe, at), "Next");
    EXPECT_TRUE(quiet(probe, at, 800)) << ::testing::PrintToString(probe.lines.seen);
    kwtest::unplug(buttons);
}

// No touch driver is named below tapShim (as on every desktop): a button's macro still taps,
// since playing needs no touch panel.
TEST_F(ButtonRoad, MacroOfAButtonTapsWithoutATouchPanel) {
    std::string macro = kwtest::macroBytes({{3, 400, 800, 0}, {1, 400, 800, 50}});
    kwtest::writeHostFile(kwtest::hostFile(root, "\\My Documents\\keyWarden\\tap.mac"), macro);
    writeProbeProfile(0, {{0, "MCtap.mac"}});
    Helper& probe = helper("kwprobe", {});
    startRouter();
    press("XF86Launch1", 40);
    EXPECT_FALSE(probe.lines.await("button press 1 100 200", 8000).empty())
        << ::testing::PrintToString(probe.lines.seen);
    EXPECT_FALSE(probe.lines.await("button release 1", 3000).empty());
}

TEST_F(ButtonRoad, DefaultFallbackAndUnassignedButton) {
    // Button 1 press only in the default profile; button 3 nowhere.
    writeProbeProfile(0, {{3, "S2"}});
    writeProfile("default", kwtest::profileBytes(0, {{0, "S1"}}));
    Helper& probe = helper("kwprobe", {});
    startRouter(true);
    std::size_t at = 0;
    press("XF86Launch1", 40);
    EXPECT_EQ(nextKey(probe, at), "Up") << "the default profile's assignment";
    press("XF86Launch3", 40);
    EXPECT_EQ(nextKey(probe, at), "XF86Launch3") << "an unassigned button goes back as itself";
    EXPECT_TRUE(quiet(probe, at, 600));
}

// The user still holds the arrow when keyRouter hands it on (a navigation key is not sampled),
// so the injected press must reach the application although the key is down.
TEST_F(ButtonRoad, UnassignedArrowReachesTheApplicationOnceWhileHeld) {
    writeProbeProfile(0, {{3, "S2"}});
    Helper& probe = helper("kwprobe", {});
    startRouter(true);
    std::size_t at = 0;
    press("Up", 40);
    EXPECT_EQ(nextKey(probe, at), "Up") << ::testing::PrintToString(probe.lines.seen);
    EXPECT_TRUE(quiet(probe, at, 800));
    // keyRouter saw the arrow once: its own injection did not come back as a hot key.
    auto lines = logMessages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "key: 26, up: 1"), 1)
        << ::testing::PrintToString(lines);
}

// Let go and pressed again at once after keyRouter handed the held arrow on: a second press,
// not a repeat of the first, although handing it on took the key's grab from the device host.
TEST_F(ButtonRoad, AHeldArrowLetGoAndPressedAgainAtOnceIsASecondPress) {
    XAutoRepeatOff(dpy);
    Helper& probe = helper("kwprobe", {});
    startRouter();
    std::size_t at = 0;
    key("Up", true);
    ASSERT_EQ(nextKey(probe, at), "Up") << ::testing::PrintToString(probe.lines.seen);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // keyRouter is done with it
    KeyCode up = keycode("Up");
    XTestFakeKeyEvent(dpy, up, False, CurrentTime);
    XTestFakeKeyEvent(dpy, up, True, CurrentTime);
    XSync(dpy, False);
    EXPECT_EQ(nextKey(probe, at), "Up") << ::testing::PrintToString(probe.lines.seen);
    key("Up", false);
    EXPECT_TRUE(quiet(probe, at, 600)) << ::testing::PrintToString(probe.lines.seen);
}

// A quick tap is over before keyRouter looks at the key: the short path hands the arrow on.
TEST_F(ButtonRoad, ArrowTappedFasterThanTheServiceTakesTheShortPath) {
    Helper& probe = helper("kwprobe", {});
    startRouter();
    std::size_t at = 0;
    press("Up", 0);
    EXPECT_EQ(nextKey(probe, at), "Up") << ::testing::PrintToString(probe.lines.seen);
    EXPECT_TRUE(quiet(probe, at, 600));
}

TEST_F(ButtonRoad, NoDefaultsPassesTheButtonThrough) {
    writeProbeProfile(1, {{3, "S2"}});
    writeProfile("default", kwtest::profileBytes(0, {{0, "S1"}}));
    Helper& probe = helper("kwprobe", {});
    startRouter();
    std::size_t at = 0;
    press("XF86Launch1", 40);
    EXPECT_EQ(nextKey(probe, at), "XF86Launch1");
    press("XF86Launch2", 40);
    EXPECT_EQ(nextKey(probe, at), "Down");
}

TEST_F(ButtonRoad, DisabledWindowGetsEveryButtonBack) {
    kwtest::writeHostFile(kwtest::hostFile(root, "\\My Documents\\keyWarden\\kwDisabledApps.txt"),
                          "Applications that keep their buttons\r\n,Other,kwProbe,\r\n");
    writeProbeProfile(0, {{0, "S2"}, {3, "S2"}, {15, "S2"}});
    Helper& probe = helper("kwprobe", {});
    startRouter();
    std::size_t at = 0;
    press("XF86Launch1", 40);
    EXPECT_EQ(nextKey(probe, at), "XF86Launch1");
    press("XF86Launch2", 40);
    EXPECT_EQ(nextKey(probe, at), "XF86Launch2");
    press("Up", 40);
    EXPECT_EQ(nextKey(probe, at), "Up");
    EXPECT_TRUE(quiet(probe, at, 600));
}

TEST_F(ButtonRoad, EachProgramGetsItsOwnProfileByPathWhateverTheCase) {
    // A second program: the probe under another name, its profile naming the path in
    // upper case.
    std::string second = root.path + "/ProbeTwo";
    std::filesystem::copy_file(kwtest::probePath(), second);
    chmod(second.c_str(), 0700);
    std::string upper = second;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    writeProbeProfile(0, {{0, "S2"}});
    writeProfile("two", kwtest::profileBytes(0, {{0, "S1"}}, "\xA7\xA7kwProbe\xA7" + upper +
                                                                "\xA7Two"));
    startRouter();
    Helper& one = helper("kwprobe", {"One"});
    std::size_t atOne = 0;
    press("XF86Launch1", 40);
    EXPECT_EQ(nextKey(one, atOne), "Down");

    auto* twoHelper = new Helper;
    owned.emplace_back(twoHelper);
    helpers.push_back(twoHelper);
    twoHelper->child = kwtest::spawn(second, {"Two"}, true);
    twoHelper->lines.child = &twoHelper->child;
    ASSERT_FALSE(twoHelper->lines.await("ready ", 10000).empty());
    std::size_t atTwo = 0;
    press("XF86Launch1", 40);
    EXPECT_EQ(nextKey(*twoHelper, atTwo), "Up");

    // Back to the first program: its profile again at the first button event.
    plat::Window oneWindow = std::stoul(one.window);
    plat::setForegroundWindow(oneWindow);
    plat::setFocus(oneWindow);
    ASSERT_TRUE(kwtest::waitFor([&] { return plat::getForegroundWindow() == oneWindow; }, 3000));
    press("XF86Launch1", 40);
    EXPECT_EQ(nextKey(one, atOne), "Down");
}

// X gives a closed client's window id to a later client's window. The same id in front is
// then another program, with its own profile, although no press came between the two.
TEST_F(ButtonRoad, AReusedWindowIdOfAnotherProgramIsANewForegroundWindow) {
    auto copyProbe = [&](const std::string& name) {
        std::string path = root.path + "/" + name;
        std::filesystem::copy_file(kwtest::probePath(), path);
        chmod(path.c_str(), 0700);
        writeProfile(name, kwtest::profileBytes(0, {{0, name == "One" ? "S2" : "S1"}},
                                                kwtest::appIdentity("kwProbe", path, "Same")));
        return path;
    };
    std::string one = copyProbe("One"), two = copyProbe("Two");
    auto start = [&](const std::string& path) {
        auto* h = new Helper;
        owned.emplace_back(h);
        helpers.push_back(h);
        h->child = kwtest::spawn(path, {"Same"}, true);
        h->lines.child = &h->child;
        std::string ready = h->lines.await("ready ", 10000);
        h->window = ready.empty() ? "" : ready.substr(6);
        return h;
    };
    startRouter(true);
    Helper* first = start(one);
    ASSERT_FALSE(first->window.empty());
    std::size_t at = 0;
    press("XF86Launch1", 40);
    EXPECT_EQ(nextKey(*first, at), "Down");

    // The freed client slot goes to the next client that connects, which makes the same
    // windows in the same order; a client that came between is tried again.
    std::string id = first->window;
    kwtest::stop(first->child);
    Helper* second = nullptr;
    for (int attempt = 0; attempt < 5 && (!second || second->window != id); ++attempt) {
        if (second) kwtest::stop(second->child);
        second = start(two);
    }
    ASSERT_EQ(second->window, id) << "X gave the second program another window id";
    at = 0;
    press("XF86Launch1", 40);
    EXPECT_EQ(nextKey(*second, at), "Up") << ::testing::PrintToString(logMessages());
    EXPECT_TRUE(logHas("App - " + two + " (Same, kwProbe)")) << ::testing::PrintToString(logMessages());
}

// Two scripts that one interpreter runs are two programs: the kernel names python for both
// windows' processes, and each script's profile applies all the same.
TEST_F(ButtonRoad, TwoScriptsOfOneInterpreterEachGetTheirOwnProfile) {
    std::vector<std::string> scripts = kwtest::scriptProbes(root.path);
    if (scripts.empty()) GTEST_SKIP() << "no /usr/bin/python3";
    writeProfile("one", kwtest::profileBytes(0, {{0, "S2"}}, kwtest::appIdentity("kwScript", scripts[0], "One")));
    writeProfile("two", kwtest::profileBytes(0, {{0, "S1"}}, kwtest::appIdentity("kwScript", scripts[1], "Two")));
    writeProfile("default", kwtest::profileBytes(0, {{0, "S6"}}));
    startRouter();
    auto start = [&](const std::string& script, const std::string& title) -> Helper& {
        auto* h = new Helper;
        owned.emplace_back(h);
        helpers.push_back(h);
        h->child = kwtest::spawn(script, {title, "kwScript"}, true);
        h->lines.child = &h->child;
        std::string ready = h->lines.await("ready ", 15000);
        EXPECT_FALSE(ready.empty()) << script << " did not show its window";
        h->window = ready.empty() ? "0" : ready.substr(6);
        return *h;
    };
    Helper& one = start(scripts[0], "One");
    std::size_t atOne = 0, atTwo = 0;
    press("XF86Launch1", 40);
    EXPECT_EQ(nextKey(one, atOne), "Down");

    Helper& two = start(scripts[1], "Two");
    press("XF86Launch1", 40);
    EXPECT_EQ(nextKey(two, atTwo), "Up");

    plat::Window oneWindow = std::stoul(one.window);
    plat::setForegroundWindow(oneWindow);
    plat::setFocus(oneWindow);
    ASSERT_TRUE(kwtest::waitFor([&] { return plat::getForegroundWindow() == oneWindow; }, 3000));
    press("XF86Launch1", 40);
    EXPECT_EQ(nextKey(one, atOne), "Down");
    EXPECT_TRUE(quiet(two, atTwo, 300));
}

TEST_F(ButtonRoad, FullScreenThroughTheServiceTimerAndCloseByHold) {
    writeProbeProfile(0, {{0, "M4"}, {2, "M3"}});
    Helper& probe = helper("kwprobe", {"kwProbe", "kwProbe", "240", "268", "0", "26"});
    plat::Window window = std::stoul(probe.window);
    startRouter();
    auto rectOf = [&] {
        plat::Rect r;
        plat::getWindowRect(window, r);
        return std::vector<int>{r.left, r.top, r.right, r.bottom};
    };
    press("XF86Launch1", 40);
    EXPECT_TRUE(kwtest::waitFor([&] { return rectOf() == std::vector<int>{0, 0, 240, 320}; }, 3000))
        << ::testing::PrintToString(rectOf());
    press("XF86Launch1", 40);
    EXPECT_TRUE(kwtest::waitFor([&] { return rectOf() == std::vector<int>{0, 26, 240, 294}; }, 3000))
        << ::testing::PrintToString(rectOf());
    // The timer is off: the window stays where it was put back.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(rectOf(), (std::vector<int>{0, 26, 240, 294}));

    press("XF86Launch1", 900);
    EXPECT_FALSE(probe.lines.await("close", 5000).empty());
}

// ---- the road under faults ----

TEST_F(ButtonRoad, ARestartedDeviceHostGetsTheServiceKeysBackWithoutARestart) {
    writeProbeProfile(0, {{3, "S2"}});
    Helper& probe = helper("kwprobe", {});
    startRouter();
    crashDevhost();
    EXPECT_TRUE(kwtest::waitFor([&] { return kwtest::hotKeyCount(routerWindow) == 12; }, 5000));
    EXPECT_TRUE(kwtest::isRunning(router));
    std::size_t at = 0;
    press("XF86Launch2", 40);
    EXPECT_EQ(nextKey(probe, at), "Down") << "the profile still in force";
}

TEST_F(ButtonRoad, NoKeyIsLostAfterTheServiceDiesWhileAButtonIsHeld) {
    Helper& probe = helper("kwprobe", {});
    startRouter();
    key("XF86Launch1", true);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(router.pid, SIGKILL);
    kwtest::waitExit(router, 5000);
    router = {};
    key("XF86Launch1", false);
    std::size_t at = 0;
    press("Up", 40);
    EXPECT_EQ(nextKey(probe, at), "Up") << ::testing::PrintToString(probe.lines.seen);
}

// The desktop's auto-repeat: what a held key gives the application without the service is
// what it must give with it, unless the key is a button the service acts on.
TEST_F(ButtonRoad, AHeldArrowRepeatsAsWithoutTheServiceAndAHeldButtonActsOnce) {
    XAutoRepeatOn(dpy);
    XSync(dpy, False);
    writeProbeProfile(0, {{3, "S2"}, {5, "S6"}});
    Helper& probe = helper("kwprobe", {});
    auto pressesWhileHeld = [&](const char* keysym) {
        std::size_t from = probe.lines.seen.size();
        press(keysym, 1500);
        probe.lines.pump(400);
        std::vector<std::string> keys;
        for (std::size_t i = from; i < probe.lines.seen.size(); ++i)
            if (probe.lines.seen[i].rfind("key press ", 0) == 0)
                keys.push_back(probe.lines.seen[i].substr(10, probe.lines.seen[i].find(' ', 10) - 10));
        return keys;
    };
    std::size_t alone = pressesWhileHeld("Down").size();
    ASSERT_GT(alone, 5u) << "the server does not repeat";

    startRouter();
    for (const char* arrow : {"Up", "Down"}) {
        std::vector<std::string> keys = pressesWhileHeld(arrow);
        // The service's own latency delays the first repeat; a loaded machine adds more.
        EXPECT_GE(keys.size() * 2, alone) << arrow << ": " << ::testing::PrintToString(keys);
        EXPECT_LE(keys.size(), alone + 2) << arrow;
        EXPECT_EQ(std::count(keys.begin(), keys.end(), arrow), static_cast<long>(keys.size()));
    }
    EXPECT_EQ(pressesWhileHeld("XF86Launch2"), std::vector<std::string>{"Next"});
}

TEST_F(ButtonRoad, TheServiceEndsCleanlyWhenAnotherClientDestroysItsWindow) {
    startRouter(true);
    XDestroyWindow(dpy, routerWindow);
    XSync(dpy, False);
    EXPECT_EQ(kwtest::waitExit(router, 10000), 0);
    router = {};
    EXPECT_TRUE(logHas("Quit keyRouter..."));
    EXPECT_EQ(kwtest::hotKeyCount(routerWindow), 0u);
}

// The actions that name the handheld's own applications: the desktop's default calendar
// application (XDG MIME defaults) serves a new appointment; nothing serves a new contact or
// the input panel here, and keyRouter says so in one line each.
TEST_F(ButtonRoad, NewItemsStartTheDesktopsDefaultApplicationOrSayNothingServesThem) {
    std::string config = root.path + "/xdg-config", data = root.path + "/xdg-data";
    kwtest::makeFolders(config);
    kwtest::makeFolders(data + "/applications");
    markerProgram("\\calendar", "calendar");
    kwtest::writeHostFile(data + "/applications/kwcalendar.desktop",
                          "[Desktop Entry]\nType=Application\nName=Calendar\nExec=" +
                              kwtest::hostFile(root, "\\calendar") + " --new %u\n");
    // The user's choice wins over an application that only says it handles the type.
    kwtest::writeHostFile(config + "/mimeapps.list",
                          "[Default Applications]\ntext/calendar=gone.desktop;kwcalendar.desktop;\n");
    kwtest::writeHostFile(data + "/applications/mimeinfo.cache",
                          "[MIME Cache]\ntext/calendar=other.desktop;\n");
    struct Saved {
        const char* name;
        std::string value;
        bool set;
    };
    std::vector<Saved> saved;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
        const char* v = std::getenv(name);
        saved.push_back({name, v ? v : "", v != nullptr});
    }
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root.path + "/none").c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_DATA_DIRS", (root.path + "/none").c_str(), 1);
    // Buttons 1, 2 and 3: new appointment, new contact, input panel.
    writeProfile("default", kwtest::profileBytes(0, {{0, "N1"}, {3, "N3"}, {6, "A3"}}));
    Helper& probe = helper("kwprobe", {});
    (void)probe;
    std::string err = root.path + "/router.err";
    startRouter(true, err);
    for (const Saved& v : saved) {
        if (v.set) setenv(v.name, v.value.c_str(), 1);
        else unsetenv(v.name);
    }
    ASSERT_FALSE(HasFatalFailure());

    press("XF86Launch1", 40);
    EXPECT_TRUE(awaitMarker("calendar --new")) << kwtest::readHostFile(markerFile);
    press("XF86Launch2", 40);
    // A button pressed while the last action still runs is ignored, as on the device.
    EXPECT_TRUE(kwtest::waitFor([&] { return logHas("action: <New Contact> not available"); }, 5000));
    press("XF86Launch3", 40);
    auto lines = [&] { return kwtest::readHostFile(err); };
    EXPECT_TRUE(kwtest::waitFor([&] {
        return lines().find("keyRouter: <New Contact> is not available on this system\n") !=
                   std::string::npos &&
               lines().find("keyRouter: <Input panel (SIP)> is not available on this system\n") !=
                   std::string::npos;
    }, 5000)) << lines() << kwtest::readHostFile(logFile);
    EXPECT_EQ(lines().find("<New Appointment> is not"), std::string::npos);
}

// On X11 the input panel is onboard where it is installed: started when it does not run.
TEST_F(ButtonRoad, InputPanelStartsOnboardWhereItIsInstalled) {
    markerProgram("\\bin\\onboard", "onboard");
    writeProfile("default", kwtest::profileBytes(0, {{0, "A3"}}));
    Helper& probe = helper("kwprobe", {});
    (void)probe;
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (kwtest::hostFile(root, "\\bin") + ":" + path).c_str(), 1);
    std::string err = root.path + "/router.err";
    startRouter(false, err);
    setenv("PATH", path.c_str(), 1);
    ASSERT_FALSE(HasFatalFailure());
    press("XF86Launch1", 40);
    EXPECT_TRUE(awaitMarker("onboard ")) << kwtest::readHostFile(markerFile) << kwtest::readHostFile(err);
    EXPECT_EQ(kwtest::readHostFile(err).find("not available"), std::string::npos);
}

}  // namespace
