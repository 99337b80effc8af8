// The process's compositor connection on a headless sway: made on first use, kept current by
// reading what is waiting, and a compositor that goes away ends the program's session with a
// message and WM_QUIT. Each test runs in a process of its own, so each starts unconnected.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "plat/messages.h"
#include "plat/window.h"
#include "process_connection.h"
#include "support/process.h"
#include "support/sway.h"

using namespace plat::wayland;

namespace {

class WaylandProcessConnection : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        sway = kwtest::startSway();
        if (sway.pid < 0) GTEST_SKIP() << "no compositor";
    }
    void TearDown() override {
        kwtest::stop(probe);
        kwtest::stopSway(sway);
    }
    kwtest::Sway sway;
    kwtest::Child probe;
};

}  // namespace

TEST_F(WaylandProcessConnection, ConnectsOnFirstUseAndFollowsTheCompositor) {
    int fd = processConnectionFd();
    ASSERT_GE(fd, 0);
    Connection* conn = processConnection();
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(processConnectionFd(), fd) << "one connection per process";
    EXPECT_TRUE(hasToplevelList(*conn));

    probe = kwtest::spawn(kwtest::binPath("kwwlprobe"), {"Followed", "kw.followed"}, true);
    ASSERT_FALSE(kwtest::readLineContaining(probe, "ready", 15000).empty());
    ASSERT_TRUE(kwtest::waitFor(
        [&] {
            if (!serviceProcessConnection()) return false;
            const Toplevel* t = findToplevel(conn->toplevels, foregroundToplevel(conn->toplevels));
            return t && t->current.appId == "kw.followed";
        },
        10000));
}

TEST_F(WaylandProcessConnection, ACompositorThatGoesAwayEndsTheSessionWithAMessageAndQuit) {
    ASSERT_NE(processConnection(), nullptr);
    ASSERT_TRUE(serviceProcessConnection());
    plat::Message msg{};
    EXPECT_FALSE(plat::peekMessage(msg)) << "nothing posted while the compositor runs";

    kwtest::stopSway(sway);
    testing::internal::CaptureStderr();
    bool ended = kwtest::waitFor([] { return !serviceProcessConnection(); }, 10000);
    std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_NE(said.find("the Wayland compositor went away ("), std::string::npos) << said;

    ASSERT_TRUE(plat::peekMessage(msg));
    EXPECT_EQ(msg.message, plat::WM_QUIT);
    EXPECT_EQ(msg.wParam, 0u);
    // The session is over: no new connection, and the message is not repeated.
    testing::internal::CaptureStderr();
    EXPECT_EQ(processConnection(), nullptr);
    EXPECT_EQ(processConnectionFd(), -1);
    EXPECT_FALSE(serviceProcessConnection());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(plat::peekMessage(msg)) << "WM_QUIT is posted once";
}

TEST(WaylandProcessConnectionAbsent, NoCompositorGivesNoConnection) {
    setenv("WAYLAND_DISPLAY", "/nonexistent/wayland-7", 1);
    EXPECT_EQ(processConnection(), nullptr);
    EXPECT_EQ(processConnectionFd(), -1);
    EXPECT_FALSE(serviceProcessConnection());
    plat::Message msg{};
    EXPECT_FALSE(plat::peekMessage(msg)) << "a compositor never reached ends nothing";
}
