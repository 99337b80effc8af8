// The road of a recording end to end, with real programs on a private X server: the device host
// runs tapShim as its touch driver over simtouch, keyRouter owns the buttons, and the settings
// program's recording switch is armed: in kwrecswitch (a window of keyWarden's class and title,
// armed the way the Macros dialog's Record button arms it), and in keyWarden itself through its
// Macros dialog. Two real presses of hardware button 4, forwarded by keyRouter, start and end
// the recording of the samples fed in between; the switch's disarm message then gives button 4
// back to keyRouter.
#include "devhost_fixture.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>

#include "driver/macro_file.h"
#include "plat/registry.h"
#include "support/touch.h"
#include "plat/window.h"
#include "support/hotkeys.h"

namespace {

using kwtest::Helper;

constexpr std::uint32_t MSG_LOGGING = 1052;

class RecordingRoad : public ::testing::Test {
protected:
    void SetUp() override {
        kwtest::sharedXServer();
        root = kwtest::makeDeviceRoot();
        // tapShim is the touch driver and passes everything on to simtouch, which touchfeed feeds.
        setString(plat::RegRoot::localMachine, u"HARDWARE\\DEVICEMAP\\TOUCH", u"DriverName",
                  u"tapShim.dll");
        setString(plat::RegRoot::currentUser, u"Software\\quillWorx\\keyWarden", u"DriverName",
                  u"simtouch.dll");
        hostLog = root.path + "/devhost.err";
        devhost = kwtest::spawn("/bin/sh", {"-c", "exec '" + kwtest::binPath("devhost") +
                                                      "' -v 2>'" + hostLog + "'"});
        // A sample without the valid bit moves nothing: it only shows simtouch listens.
        ASSERT_TRUE(kwtest::waitFor([&] { return feed("0 0 0\n") == 0; }, 15000))
            << "simtouch never listened";
        ASSERT_TRUE(kwtest::devhostAnswers(10000));
        dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
        dataFolder = root.path + "/My Documents/keyWarden";
        logFile = root.path + "/Program Files/keyWARDEN/keyWARDEN.log";
    }
    void TearDown() override {
        for (Helper* h : {&recSwitch, &probe})
            if (h->child.pid > 0) kwtest::stop(h->child);
        if (warden.pid > 0) kwtest::stop(warden);
        if (router.pid > 0) kwtest::stop(router);
        kwtest::stop(devhost);
        if (dpy) XCloseDisplay(dpy);
        kwtest::removeDeviceRoot(root);
    }

    static void setString(plat::RegRoot where, const char16_t* key, const char16_t* name,
                          const char16_t* value) {
        plat::RegKey k;
        ASSERT_TRUE(plat::regCreateKey(where, key, k));
        ASSERT_TRUE(plat::regSetString(k, name, value));
        plat::regCloseKey(k);
    }

    // Feeds sample lines through touchfeed; its exit code once all are delivered.
    int feed(const std::string& lines) { return kwtest::feedTouch(root.path, lines); }

    // keyRouter with all its keys taken and logging on.
    void startRouter() {
        router = kwtest::spawn(kwtest::binPath("keyRouter"), {});
        plat::Window service = plat::kNoWindow;
        ASSERT_TRUE(kwtest::waitFor(
            [&] { return (service = plat::findWindow(u"keyROUTERCls", u"keyWarden")) != 0; },
            15000));
        ASSERT_TRUE(kwtest::waitFor([&] { return kwtest::hotKeyCount(service) == 12; }, 10000));
        ASSERT_TRUE(plat::postMessage(service, MSG_LOGGING, 0, 0));
    }

    void press(const char* keysymName, int holdMs) {
        while (XPending(dpy) > 0) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);
        }
        KeyCode code = XKeysymToKeycode(dpy, XStringToKeysym(keysymName));
        ASSERT_NE(code, 0) << keysymName << " has no key";
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XSync(dpy, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        XSync(dpy, False);
    }

    // Runs xdotool with arguments (the settings program's widgets are driven as a user would).
    int xdotool(const std::vector<std::string>& args) {
        kwtest::Child c = kwtest::spawn("/usr/bin/xdotool", args);
        return kwtest::waitExit(c, 10000);
    }
    void click(int x, int y) {
        ASSERT_EQ(xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}), 0);
    }

    std::string macroBytes() { return kwtest::readHostFile(dataFolder + "/newMacro.mac"); }
    std::size_t tapLogCount(const std::string& message) {
        std::string log = kwtest::readHostFile(root.path + "/tapShim.log");
        std::size_t n = 0;
        for (std::size_t at = 0; (at = log.find(" - " + message + "\r\n", at)) != std::string::npos;
             ++at)
            ++n;
        return n;
    }

    // Messages of the common log without their time prefix.
    std::vector<std::string> logMessages() {
        std::string text = kwtest::readHostFile(logFile);
        std::vector<std::string> out;
        std::size_t at = 0, end;
        while ((end = text.find("\r\n", at)) != std::string::npos) {
            std::string line = text.substr(at, end - at);
            out.push_back(line.size() >= 17 ? line.substr(17) : line);
            at = end + 2;
        }
        return out;
    }
    std::size_t logCount(const std::string& message) {
        auto lines = logMessages();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), message));
    }

    kwtest::DeviceRoot root;
    std::string hostLog, dataFolder, logFile;
    kwtest::Child devhost, router, warden;
    Helper probe, recSwitch;
    Display* dpy = nullptr;
};

TEST_F(RecordingRoad, TwoForwardedPressesOfButtonFourRecordTheSamplesBetweenThem) {
    kwtest::startHelper(probe, "kwprobe", {});
    ASSERT_FALSE(HasFatalFailure());
    startRouter();
    ASSERT_FALSE(HasFatalFailure());
    // An application profile "Notes Pad" is being edited: its file name goes into the trailer.
    kwtest::startHelper(recSwitch, "kwrecswitch", {"--profile", "Notes Pad"});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(recSwitch.window.substr(recSwitch.window.find(' ')), " armed=1")
        << "the arm message found no service";
    std::size_t hotKeys = 0, probeKeys = 0;

    // Armed, only button 4 goes to the settings program: button 3 is still keyRouter's and,
    // unassigned, goes back to the application as itself.
    press("XF86Launch3", 100);
    std::string key = probe.lines.await("key press ", 5000, &probeKeys);
    EXPECT_EQ(key.substr(0, key.find(' ', 10)), "key press XF86Launch3");

    press("XF86Launch4", 100);
    std::string started = recSwitch.lines.await("hotkey ", 5000, &hotKeys);
    unsigned wParam = 0, lParam = 0;
    ASSERT_EQ(std::sscanf(started.c_str(), "hotkey %X %X", &wParam, &lParam), 2) << started;
    EXPECT_EQ(wParam, 0xC4u);
    EXPECT_EQ(lParam >> 16, 0xC4u) << "button 4 was not forwarded with its own parameters";
    ASSERT_NE(started.find("taken=1 state=2"), std::string::npos) << started;

    // Two taps, one sample of which lacks the valid bit and is not recorded. They reach the
    // application all the same (quarter pixels: 400,800 is 100,200 on the screen).
    ASSERT_EQ(feed("3 400 800\n0x02 4 4\n1 400 800 150\n3 480 880 300\n1 480 880 100\n"), 0);
    EXPECT_FALSE(probe.lines.await("button press 1 100 200", 5000).empty());
    EXPECT_FALSE(probe.lines.await("button release 1 120 220", 5000).empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    press("XF86Launch4", 100);
    std::string ended = recSwitch.lines.await("hotkey ", 5000, &hotKeys);
    ASSERT_NE(ended.find("taken=1 state=0"), std::string::npos) << ended;

    std::string bytes = kwtest::readHostFile(dataFolder + "/newMacro.mac");
    std::string trailer = tapshim::makeTrailer("Notes_Pad", 240, 320);
    ASSERT_EQ(bytes.size(), 4 * 16 + trailer.size());
    EXPECT_EQ(bytes.substr(4 * 16), trailer);
    const struct { std::uint32_t flags; int x, y; } expected[] = {
        {3, 400, 800}, {1, 400, 800}, {3, 480, 880}, {1, 480, 880}};
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (int i = 0; i < 4; ++i) {
        tapshim::MacroSample s = tapshim::decodeSample(data + 16 * i);
        EXPECT_EQ(s.flags, expected[i].flags) << "record " << i;
        EXPECT_EQ(s.x, expected[i].x) << "record " << i;
        EXPECT_EQ(s.y, expected[i].y) << "record " << i;
    }
    // The pause before the second tap was fed as 300 ms; generous bounds for a loaded machine.
    tapshim::MacroSample secondTap = tapshim::decodeSample(data + 32);
    EXPECT_GE(secondTap.delayMs, 250u);
    EXPECT_LT(secondTap.delayMs, 3000u);
    EXPECT_EQ(logCount("stop recording"), 1u);

    // The disarm reached keyRouter: button 4 is its own again, acted on once and handed back
    // to the application, and the settings program hears no more of it.
    EXPECT_EQ(logCount("key: C4, up: 1"), 0u) << "a forwarded press was also acted on";
    press("XF86Launch4", 100);
    key = probe.lines.await("key press ", 5000, &probeKeys);
    EXPECT_EQ(key.substr(0, key.find(' ', 10)), "key press XF86Launch4");
    EXPECT_TRUE(kwtest::waitFor([&] { return logCount("key: C4, up: 1") == 1; }, 5000))
        << ::testing::PrintToString(logMessages());
    EXPECT_TRUE(recSwitch.lines.await("hotkey ", 1000, &hotKeys).empty());
}

// The same road through the settings program itself: its Macros dialog, opened by storing the
// "{Macro}" action, arms the recording with Record, and the forwarded presses reach its main
// window while the dialog runs its own event loop. The points clicked are those of keyWarden's
// layout on this 240x320 screen.
TEST_F(RecordingRoad, TheMacrosDialogsRecordButtonArmsTheSameRoad) {
    startRouter();
    ASSERT_FALSE(HasFatalFailure());
    warden = kwtest::spawn(kwtest::binPath("keyWarden"), {});
    ASSERT_TRUE(kwtest::waitFor(
        [] { return plat::findWindow(u"keyWARDENCls", u"keyWarden") != plat::kNoWindow; }, 15000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    // The Press box of the default profile gets "{Macro}"; its save symbol opens the dialog.
    click(130, 128);
    ASSERT_EQ(xdotool({"type", "--delay", "50", "{Macro}"}), 0);
    click(224, 128);
    ASSERT_TRUE(kwtest::waitFor([&] { return xdotool({"search", "--name", "^Macros$"}) == 0; },
                                10000))
        << "the Macros dialog did not open";
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    click(200, 307);  // Record
    // Its instruction box is acknowledged; the arm message has long reached keyRouter then.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    click(120, 229);

    press("XF86Launch4", 100);
    ASSERT_TRUE(kwtest::waitFor([&] { return tapLogCount("startMacroRecording") == 1; }, 5000))
        << "the forwarded press did not start a recording";
    ASSERT_EQ(feed("3 400 800\n1 400 800 150\n"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    press("XF86Launch4", 100);

    // The default profile was being edited: the trailer names no application.
    std::string trailer = tapshim::makeTrailer("", 240, 320);
    ASSERT_TRUE(kwtest::waitFor([&] { return macroBytes().size() == 2 * 16 + trailer.size(); },
                                5000))
        << macroBytes().size();
    std::string bytes = macroBytes();
    EXPECT_EQ(bytes.substr(2 * 16), trailer);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    EXPECT_EQ(tapshim::decodeSample(data).flags, 3u);
    EXPECT_EQ(tapshim::decodeSample(data + 16).flags, 1u);
    EXPECT_EQ(tapshim::decodeSample(data + 16).x, 400);

    // Disarmed: keyRouter acts on the next press itself, and no recording starts. The file is
    // written before the disarm is posted, so the disarm is given time to arrive first.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    press("XF86Launch4", 100);
    EXPECT_TRUE(kwtest::waitFor([&] { return logCount("key: C4, up: 1") == 1; }, 5000))
        << ::testing::PrintToString(logMessages());
    EXPECT_EQ(tapLogCount("startMacroRecording"), 1u);
    EXPECT_EQ(tapLogCount("endMacroRecording"), 1u);
}

}  // namespace
