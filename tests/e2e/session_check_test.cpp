// The session check (devhost --check, which keywarden-session --check runs) on each kind of
// session the tests run, compared with what their end-to-end tests observe there: X11 under
// openbox (window_manager_test, actions_test), sway (wayland_system_test, wayland_desktop_test)
// and KWin, granted its restricted interfaces or refused them (wayland_system_test,
// kwin_session_test). Each test runs in a process of its own (ctest).
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/device_root.h"
#include "support/kwin.h"
#include "support/session_check.h"
#include "support/sway.h"
#include "support/window_manager.h"
#include "support/xserver.h"

namespace {

using kwtest::expectRows;
using kwtest::runSessionCheck;
using kwtest::SessionCheck;

// What every session shares here: no button devices named, no writable /dev/uinput.
const std::map<std::string, std::string> kNoDevices = {
    {"uinput writable", "no - /dev/uinput cannot be written"},
};

TEST(SessionCheckX11, UnderOpenboxEverythingButRotationAndPowerOfXvfb) {
    kwtest::XServer x = kwtest::startXServer();
    // The window manager is a client of the X server, so it starts after the server and is stopped
    // before it.
    kwtest::WindowManager wm = kwtest::startWindowManager();
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    // The 1 overwrites a value inherited from the caller. It has to be set before the check runs,
    // and nothing here restores it, so a second test in the same process would still see x11.
    setenv("KW_SESSION", "x11", 1);
    SessionCheck check = runSessionCheck();
    // The session is torn down before the first expectation: everything below reads only the
    // result held in check, so no server or device root has to outlive the run.
    kwtest::stopWindowManager(wm);
    kwtest::stopXServer(x);
    kwtest::removeDeviceRoot(root);
    // Status 0 goes together with rows that answer "no" (rotation and display power here), so the
    // exit code does not tell whether a part is missing; only the rows do.
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.session, "X11, window manager Openbox");
    expectRows(check, {
                          {"foreground program", "yes (_NET_ACTIVE_WINDOW of Openbox)"},
                          {"per-program identity", "yes"},
                          {"key injection", "yes (XTest"},
                          {"taps", "yes (XTest"},
                          {"window actions", "yes (EWMH requests to Openbox)"},
                          // Xvfb turns no screen and has no DPMS (rotate ends with -1 there).
                          {"rotation", "no - this screen cannot be turned"},
                          {"display power", "no - the X server has no DPMS"},
                          {"evdev buttons readable", "yes (none named"},
                      });
    // A second call on the same result, with one row of its own: expectRows therefore has to
    // accept a report that holds more rows than it is given.
    expectRows(check, kNoDevices);
}

// The empty subclass gives these tests a suite name of their own, since TEST_F takes the suite's
// name from the fixture class; the set-up stays in SwaySuite.
class SessionCheckSway : public kwtest::SwaySuite {};

TEST_F(SessionCheckSway, EverythingThroughTheWlrootsProtocolsAndSwaysIpc) {
    enterSession();
    setenv("KW_SESSION", "wayland", 1);
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    SessionCheck check = runSessionCheck();
    kwtest::removeDeviceRoot(root);
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.session, "Wayland, compositor sway");
    // With no button device named, the evdev row is "no" here but "yes" under X11. Display power
    // is not listed, so this test does not pin its answer for sway.
    expectRows(check, {
                          {"foreground program", "yes (the wlroots toplevel list)"},
                          {"per-program identity", "yes (sway's IPC)"},
                          {"key injection", "yes (the virtual keyboard and pointer)"},
                          {"taps", "yes (the virtual keyboard and pointer)"},
                          {"window actions",
                           "yes (switch, close, full screen through the wlroots toplevel list)"},
                          {"rotation", "yes (sway's IPC)"},
                          {"evdev buttons readable", "no - name the device's button input devices"},
                      });
    expectRows(check, kNoDevices);
}

class SessionCheckKWin : public kwtest::KWinSuite {};

// Unlike the sway test, the body neither enters the session nor sets KW_SESSION, so what the check
// needs to reach KWin must be in place from the fixture.
TEST_F(SessionCheckKWin, EverythingThroughTheGrantedInterfaces) {
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    SessionCheck check = runSessionCheck();
    kwtest::removeDeviceRoot(root);
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.session, "Wayland, compositor kwin_wayland");
    expectRows(check, {
                          {"foreground program", "yes (KWin's window list)"},
                          {"per-program identity", "yes (KWin's window list)"},
                          {"key injection", "yes (KWin's fake input)"},
                          {"taps", "yes (KWin's fake input)"},
                          {"window actions",
                           "yes (switch, close, full screen, show desktop through KWin's window list)"},
                          {"rotation", "yes (KWin's output management)"},
                          {"display power", "no"},
                      });
    expectRows(check, kNoDevices);
}

// No desktop entry grants the device host anything: the one step to take is named.
class SessionCheckKWinRefused : public kwtest::KWinSuite {
protected:
    // GoogleTest calls this once, before the suite's first test. It hides a function of the same
    // name in KWinSuite, so KWin starts with these options, whose last member, the empty one,
    // grants nothing. Options hold for a whole suite, hence a class separate from
    // SessionCheckKWin.
    static void SetUpTestSuite() { startSuite(kwtest::KWinOptions{800, 600, {}}); }
};

TEST_F(SessionCheckKWinRefused, NamesTheOneStepForEachRefusedPart) {
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    SessionCheck check = runSessionCheck();
    kwtest::removeDeviceRoot(root);
    // Refused interfaces are an answer, not a failure of the check, so the status stays 0.
    EXPECT_EQ(check.status, 0);
    const std::string step = "no - install keyWarden's package (its desktop entries let KWin grant";
    // Only the parts refused directly carry the step. Identity and window actions build on the
    // foreground program and point to it instead, while rotation still works without a grant.
    expectRows(check, {
                          {"foreground program", step},
                          {"per-program identity", "no - needs the foreground program first"},
                          {"key injection", step},
                          {"taps", step},
                          {"window actions", "no - needs the foreground program first"},
                          {"rotation", "yes (KWin's output management)"},
                      });
}

}  // namespace
