// keyRouter in a Wayland session with no X server: its hidden window is found the way the
// settings program looks for it, takes the settings program's messages and the buttons'
// WM_HOTKEY through the device host, and the service ends cleanly — on a signal, on
// WM_DESTROY, and when the compositor goes away.
#include "wayland_fixture.h"

#include <csignal>

#include "plat/desktop.h"
#include "plat/messages.h"

namespace {

using kwtest::kButtonKeys;

class WaylandService : public kwtest::WaylandSystemTest {
protected:
    std::string routerLog() const {
        return kwtest::readHostFile(
            kwtest::hostFile(root, "\\Program Files\\keyWARDEN\\keyWARDEN.log"));
    }
    bool logSays(const std::string& text) const {
        return kwtest::waitFor([&] { return routerLog().find(text) != std::string::npos; }, 10000);
    }
    // keyRouter's window left the broker and its keys the device host.
    bool routerGone() const {
        return kwtest::waitFor(
            [&] {
                return plat::findWindowByClass(u"keyROUTERCls") == plat::kNoWindow &&
                       kwtest::hotKeyCount(routerWindow) == 0;
            },
            10000);
    }
};

// Ends the compositor in the middle of a test: a suite of its own, so the others keep theirs.
class WaylandServiceSessionEnd : public WaylandService {};

TEST_F(WaylandService, ItsWindowIsFoundTakesMessagesAndButtonsAndASignalEndsIt) {
    startRouter(true);
    if (HasFatalFailure()) return;
    EXPECT_EQ(plat::findWindowByClass(u"keyROUTERCls"), routerWindow);
    EXPECT_EQ(plat::getClassName(routerWindow), u"keyROUTERCls");
    EXPECT_EQ(plat::getWindowText(routerWindow), u"keyWarden");
    EXPECT_EQ(plat::getWindowThreadProcessId(routerWindow), static_cast<std::uint32_t>(router.pid));

    ASSERT_TRUE(plat::postMessage(routerWindow, kwtest::kMsgRefreshSettings, 0, 0));
    EXPECT_TRUE(logSays("MSG_REFRESH_SETTINGS"));
    EXPECT_TRUE(kwtest::waitFor([&] { return kwtest::hotKeyCount(routerWindow) == 12; }, 10000))
        << "the refresh gave its keys back";
    ASSERT_TRUE(press(kButtonKeys[0]));
    EXPECT_TRUE(logSays("key: C1")) << routerLog();

    // A logout's SIGTERM ends it through its own shutdown, as WM_DESTROY does.
    kill(router.pid, SIGTERM);
    EXPECT_EQ(kwtest::waitExit(router, 10000), 0);
    router = {};
    EXPECT_TRUE(logSays("Quit keyRouter..."));
    EXPECT_TRUE(routerGone());
}

TEST_F(WaylandService, DestroyEndsItThroughItsShutdown) {
    startRouter(true);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(plat::postMessage(routerWindow, plat::WM_DESTROY, 0, 0));
    EXPECT_EQ(kwtest::waitExit(router, 10000), 0);
    router = {};
    EXPECT_TRUE(logSays("Quit keyRouter..."));
    EXPECT_TRUE(routerGone());
}

TEST_F(WaylandServiceSessionEnd, TheCompositorGoingAwayEndsItThroughItsShutdown) {
    startRouter(true);
    if (HasFatalFailure()) return;
    kwtest::stopSway(sway);
    EXPECT_EQ(kwtest::waitExit(router, 10000), 0);
    router = {};
    EXPECT_TRUE(logSays("Quit keyRouter..."));
}

}  // namespace
