// The process's compositor connection on a headless sway: made on first use, kept current by
// reading what is waiting, and a compositor that goes away ends the program's session with a
// message and WM_QUIT. Each test runs in a process of its own, so each starts unconnected.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "plat/desktop.h"
#include "plat/messages.h"
#include "plat/window.h"
#include "process_connection.h"
#include "support/process.h"
#include "support/sway.h"

using namespace plat::wayland;

namespace {

// The connection under test belongs to the process, not to this fixture: the tests reach it
// through processConnection() and its companions, and nothing here closes it. The fixture owns
// just the sway it starts and a probe that a test may spawn.
class WaylandProcessConnection : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        sway = kwtest::startSway();
        // A skip in SetUp still runs TearDown, which then gets a probe that was never spawned.
        if (sway.pid < 0) GTEST_SKIP() << "no compositor";
    }
    void TearDown() override {
        // The probe is a client of sway, so it is stopped while its compositor may still be
        // running.
        kwtest::stop(probe);
        kwtest::stopSway(sway);
    }
    kwtest::Sway sway;
    kwtest::Child probe;
};

}  // namespace

TEST_F(WaylandProcessConnection, ConnectsOnFirstUseAndFollowsTheCompositor) {
    // Asked for before processConnection(), so this call has to make the connection by itself.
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
            // The toplevel list changes only as waiting events are read, so each poll services the
            // connection before it looks. A lost connection counts as not yet there and ends in
            // the timeout.
            if (!serviceProcessConnection()) return false;
            const Toplevel* t = findToplevel(conn->toplevels, foregroundToplevel(conn->toplevels));
            return t && t->current.appId == "kw.followed";
        },
        10000));
}

TEST_F(WaylandProcessConnection, ACompositorThatGoesAwayEndsTheSessionWithAMessageAndQuit) {
    // The connection must exist before sway stops: a compositor never reached posts no WM_QUIT.
    ASSERT_NE(processConnection(), nullptr);
    ASSERT_TRUE(serviceProcessConnection());
    plat::Message msg{};
    EXPECT_FALSE(plat::peekMessage(msg)) << "nothing posted while the compositor runs";

    kwtest::stopSway(sway);
    testing::internal::CaptureStderr();
    bool ended = kwtest::waitFor([] { return !serviceProcessConnection(); }, 10000);
    // Capture ends before the assertion, so a failure cannot leave stderr redirected.
    std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_NE(said.find("the Wayland compositor went away ("), std::string::npos) << said;

    ASSERT_TRUE(plat::peekMessage(msg));
    EXPECT_EQ(msg.message, plat::WM_QUIT);
    EXPECT_EQ(msg.wParam, 0u);
    // The session is over: no new connection, and the message is not repeated.
    testing::internal::CaptureStderr();
    // Each of these three calls could reconnect or complain again; the empty capture and queue
    // below show that none does.
    EXPECT_EQ(processConnection(), nullptr);
    EXPECT_EQ(processConnectionFd(), -1);
    EXPECT_FALSE(serviceProcessConnection());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(plat::peekMessage(msg)) << "WM_QUIT is posted once";
}

TEST(WaylandProcessConnectionAbsent, NoCompositorGivesNoConnection) {
    // An absolute WAYLAND_DISPLAY is itself the socket's path, so XDG_RUNTIME_DIR plays no part.
    setenv("WAYLAND_DISPLAY", "/nonexistent/wayland-7", 1);
    EXPECT_EQ(processConnection(), nullptr);
    EXPECT_EQ(processConnectionFd(), -1);
    EXPECT_FALSE(serviceProcessConnection());
    plat::Message msg{};
    EXPECT_FALSE(plat::peekMessage(msg)) << "a compositor never reached ends nothing";
}

// A compositor without the toplevel list: the message once, and never a foreground window,
// so the service keeps to the default profile.
TEST(WaylandProcessConnectionBare, WithoutTheToplevelListTheMessageComesOnceAndNoWindowIsInFront) {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char dirTemplate[] = "/tmp/kwwlbare-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    std::string dir = dirTemplate;
    // Set before the spawn, so that the child inherits it.
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    kwtest::Child bare = kwtest::spawn(kwtest::binPath("kwwlbare"), {}, true);
    std::string ready = kwtest::readLineContaining(bare, "ready ", 10000);
    ASSERT_FALSE(ready.empty());
    // "ready " is six characters: "ready wayland-0" leaves "wayland-0", joined to the directory.
    setenv("WAYLAND_DISPLAY", (dir + "/" + ready.substr(6)).c_str(), 1);
    setenv("KW_SESSION", "wayland", 1);

    // Results are only gathered here and checked after the cleanup, so a failed assertion leaves
    // no process, directory or capture behind.
    testing::internal::CaptureStderr();
    Connection* conn = processConnection();
    bool serviced = serviceProcessConnection();
    plat::Window front = plat::getForegroundWindow();
    bool none = plat::enumWindows().empty();
    int width = plat::getSystemMetrics(plat::SM_CXSCREEN);
    std::string said = testing::internal::GetCapturedStderr();
    kwtest::stop(bare);
    std::filesystem::remove_all(dir);

    ASSERT_NE(conn, nullptr);
    EXPECT_TRUE(serviced);
    EXPECT_FALSE(hasToplevelList(*conn));
    EXPECT_EQ(front, plat::kNoWindow);
    EXPECT_TRUE(none);
    EXPECT_EQ(width, 320) << "the rest of the session still serves";
    // Comparing the whole text, not searching it, proves that five calls gave one line.
    EXPECT_EQ(said, std::string(program_invocation_short_name) + ": " +
                        missingToplevelListMessage(*conn) + "\n")
        << "said once, by its program";
}
