// The whole system in a Wayland session, for end-to-end tests: a headless compositor of the
// test program's own (sway, SwaySuite, or KWin, KWinSuite), a fresh device root, the device host with its buttons from a pipe standing
// in for the device's input node, keyRouter when asked, and native probe applications on the
// compositor. Nothing here uses an X server: DISPLAY is unset for every program.
#pragma once
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plat/window.h"
#include "support/device_root.h"
#include "support/evdev.h"
#include "support/hotkeys.h"
#include "support/lines.h"
#include "support/kwin.h"
#include "support/process.h"
#include "support/sway.h"

namespace kwtest {

// The device's keys as its input node reports them: buttons 1 to 5 and the navigation pad
// with its action key, which the device host turns into the service's key codes.
inline constexpr std::uint16_t kButtonKeys[5] = {KEY_PROG1, KEY_PROG2, KEY_PROG3, KEY_PROG4,
                                                 KEY_MACRO1};
inline constexpr const char* kWaylandButtonMap =
    "148=0xC1;149=0xC2;202=0xC3;203=0xC4;656=0xC5;"  // buttons 1-5
    "103=0x26;108=0x28;105=0x25;106=0x27;28=0x0D";  // Up, Down, Left, Right, Enter

// The messages keyRouter takes from the settings program.
inline constexpr std::uint32_t kMsgRefreshSettings = 1050;
inline constexpr std::uint32_t kMsgLogging = 1052;

template <class Compositor>
class WaylandSystemOn : public Compositor {
protected:
    static void SetUpTestSuite() {
        // Without DISPLAY (the suites) and with WAYLAND_DISPLAY the programs choose the
        // Wayland session by themselves; the choice is made explicit all the same.
        setenv("KW_SESSION", "wayland", 1);
        Compositor::SetUpTestSuite();
    }

    void SetUp() override {
        Compositor::SetUp();
        if (this->IsSkipped()) return;
        Compositor::enterSession();
        root = makeDeviceRoot();
        buttons = makeEvdevPipe(root.path + "/buttons");
        setEvdevButtons(buttons.path, kWaylandButtonMap);
        configureDevice();
        startDevhost();
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(plugIn(buttons)) << "the device host did not open the buttons: " << devhostLog();
    }
    void TearDown() override {
        for (Helper* h : helpers) stop(h->child);
        if (router.pid > 0) stop(router);
        unplug(buttons);
        if (devhost.pid > 0) stop(devhost);
        if (!root.path.empty()) removeDeviceRoot(root);
    }

    // Settings the device host reads at its start, written into the fresh device root.
    virtual void configureDevice() {}

    // The device host with its stderr in a file of the device root.
    void startDevhost() {
        devhostErr = root.path + "/devhost.err";
        devhost = spawn(binPath("devhost"), {"-v"}, false, devhostErr);
        ASSERT_TRUE(devhostAnswers(15000)) << "the device host did not start: " << devhostLog();
    }
    std::string devhostLog() const { return readHostFile(devhostErr); }
    std::string routerLog() const { return readHostFile(routerErr); }

    // keyRouter holding its twelve keys, logging on when asked; its stderr appended to
    // stderrFile, by default a file of the device root.
    void startRouter(bool withLogging = false, const std::string& stderrFile = {}) {
        routerErr = stderrFile.empty() ? root.path + "/keyRouter.err" : stderrFile;
        router = spawn(binPath("keyRouter"), {}, false, routerErr);
        ASSERT_TRUE(waitFor(
            [&] { return (routerWindow = plat::findWindow(u"keyROUTERCls", u"keyWarden")) != 0; },
            15000))
            << "keyRouter made no window";
        ASSERT_TRUE(waitFor([&] { return hotKeyCount(routerWindow) == 12; }, 10000))
            << "keyRouter does not hold its keys";
        if (withLogging) {
            ASSERT_TRUE(plat::postMessage(routerWindow, kMsgLogging, 0, 0));
        }
    }

    // A native probe application (kwwlprobe, kwwlprobe2 or a path) with its title and app_id,
    // shown and given the focus: the foreground application.
    Helper& probe(const std::string& program, const std::string& title, const std::string& appId) {
        auto* h = new Helper;
        owned.emplace_back(h);
        helpers.push_back(h);
        h->child = spawn(program[0] == '/' ? program : binPath(program), {title, appId}, true);
        h->lines.child = &h->child;
        EXPECT_FALSE(h->lines.await("ready ", 15000).empty()) << program << " did not show";
        EXPECT_TRUE(focus(appId)) << program << " did not get the focus";
        return *h;
    }
    // Gives the focus to the toplevel of app_id through the compositor, as a user's click does;
    // done when the compositor answers.
    static bool focus(const std::string& appId) { return Compositor::focus(appId); }

    // Button strokes from the device: for each (start ms, held ms) a press and a release.
    bool strokes(std::uint16_t code, const std::vector<std::pair<int, int>>& timing) {
        return play(buttons, keyRecording(code, timing));
    }
    bool press(std::uint16_t code, int holdMs = 40) { return strokes(code, {{0, holdMs}}); }
    bool doubleClick(std::uint16_t code) { return strokes(code, {{0, 30}, {80, 30}}); }

    // The next key press the probe prints after `from`, as its keysym name.
    static std::string nextKey(Helper& probe, std::size_t& from, int ms = 4000) {
        std::string line = probe.lines.await("key press ", ms, &from);
        if (line.empty()) return {};
        return line.substr(10, line.find(' ', 10) - 10);
    }
    // No further key press within ms.
    static bool quiet(Helper& probe, std::size_t from, int ms) {
        return probe.lines.await("key press ", ms, &from).empty();
    }

    DeviceRoot root;
    EvdevPipe buttons;
    Child devhost, router;
    std::string devhostErr, routerErr;
    plat::Window routerWindow = plat::kNoWindow;
    std::vector<Helper*> helpers;
    std::vector<std::unique_ptr<Helper>> owned;
};

using WaylandSystemTest = WaylandSystemOn<SwaySuite>;
using KWinSystemTest = WaylandSystemOn<KWinSuite>;

}  // namespace kwtest
