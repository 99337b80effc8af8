// The platform's toplevel table on a real compositor: a headless sway, native probe clients,
// focus moved by the compositor's own commands and by our requests. No X server is used.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "connection.h"
#include "pointer.h"
#include "support/process.h"
#include "support/sway.h"

using namespace plat::wayland;

namespace {

// Gives each test one connection to the suite's sway and room for two probes. The tests act
// through sway commands or requests on conn, then wait with settle, because the toplevel table in
// conn changes only as compositor events are dispatched. What a probe prints is the second
// witness, showing what the client itself was told.
class WaylandToplevels : public kwtest::SwaySuite {
protected:
    void SetUp() override {
        SwaySuite::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked here
        // before sway.socket is used.
        if (IsSkipped()) return;
        ASSERT_TRUE(connectSession(conn, sway.socket.c_str())) << conn.error;
        ASSERT_TRUE(hasToplevelList(conn));
    }
    void TearDown() override {
        // Runs after a failed SetUp or assertion too, so either child may never have been started.
        for (auto* p : {&one, &two}) kwtest::stop(*p);
        disconnectSession(conn);
    }

    // Returns only after the probe's ready line or 15 s, so probes started in turn appear in that
    // order. A missing line is an EXPECT because ASSERT cannot be used in a function that returns
    // a value.
    kwtest::Child startProbe(const std::string& title, const std::string& appId) {
        kwtest::Child probe = kwtest::spawn(kwtest::binPath("kwwlprobe"), {title, appId}, true);
        EXPECT_FALSE(kwtest::readLineContaining(probe, "ready", 15000).empty());
        return probe;
    }

    // Handles the compositor's events until pred holds (at most 10 s).
    template <typename Pred>
    bool settle(Pred pred) {
        // pred is evaluated only after a dispatch that succeeded, so it sees current state. A lost
        // connection counts as "not yet" and ends in the timeout.
        return kwtest::waitFor([&] { return dispatchSession(conn, 10) && pred(); }, 10000);
    }

    // The first match in table order wins. 0 means no such toplevel, which lets callers use the
    // result directly as a condition.
    ToplevelId byAppId(const std::string& appId) {
        for (ToplevelId id : toplevelsInOrder(conn.toplevels))
            if (findToplevel(conn.toplevels, id)->current.appId == appId) return id;
        return 0;
    }

    Connection conn;
    kwtest::Child one, two;
};

}  // namespace

TEST_F(WaylandToplevels, KnowsEveryToplevelAndWhichIsInFront) {
    one = startProbe("Probe One", "kw.one");
    two = startProbe("Probe Two", "kw.two");
    ASSERT_TRUE(settle([&] { return byAppId("kw.one") && byAppId("kw.two"); }));
    ToplevelId a = byAppId("kw.one"), b = byAppId("kw.two");
    EXPECT_EQ(findToplevel(conn.toplevels, a)->current.title, "Probe One");
    // sway focuses a new window.
    ASSERT_TRUE(settle([&] { return foregroundToplevel(conn.toplevels) == b; }));

    // The compositor moves the focus on its own: the table follows.
    EXPECT_NE(kwtest::swayCommand(sway, "[app_id=\"kw.one\"] focus").find("\"success\": true"),
              std::string::npos);
    ASSERT_TRUE(settle([&] { return foregroundToplevel(conn.toplevels) == a; }));
    EXPECT_EQ(toplevelsInOrder(conn.toplevels), (std::vector<ToplevelId>{a, b}));
    EXPECT_FALSE(kwtest::readLineContaining(one, "state activated=1", 5000).empty());

    // A second connection learns the same state from the compositor's initial description.
    Connection late;
    ASSERT_TRUE(connectSession(late, sway.socket.c_str())) << late.error;
    // Read without settle: connectSession has to return with the table already filled. The app id
    // is compared, not the ToplevelId, since a belongs to the other connection's table.
    ToplevelId front = foregroundToplevel(late.toplevels);
    ASSERT_NE(findToplevel(late.toplevels, front), nullptr);
    EXPECT_EQ(findToplevel(late.toplevels, front)->current.appId, "kw.one");
    disconnectSession(late);
}

TEST_F(WaylandToplevels, RequestsBringToFrontSetFullScreenAndClose) {
    one = startProbe("Probe One", "kw.one");
    two = startProbe("Probe Two", "kw.two");
    ASSERT_TRUE(settle([&] { return byAppId("kw.one") && byAppId("kw.two"); }));
    ToplevelId a = byAppId("kw.one"), b = byAppId("kw.two");

    // A true result covers only the request; its effect is awaited separately through the table,
    // here and for the requests below.
    ASSERT_TRUE(activateToplevel(conn, a));
    ASSERT_TRUE(settle([&] { return foregroundToplevel(conn.toplevels) == a; }));

    ASSERT_TRUE(setToplevelFullscreen(conn, a, true));
    EXPECT_FALSE(kwtest::readLineContaining(one, "fullscreen=1", 5000).empty());
    // The predicate dereferences the entry, so a must stay open throughout; only b is closed
    // later.
    ASSERT_TRUE(settle([&] { return findToplevel(conn.toplevels, a)->current.fullscreen; }));
    ASSERT_TRUE(setToplevelFullscreen(conn, a, false));
    ASSERT_TRUE(settle([&] { return !findToplevel(conn.toplevels, a)->current.fullscreen; }));

    ASSERT_TRUE(closeToplevel(conn, b));
    EXPECT_FALSE(kwtest::readLineContaining(two, "close", 5000).empty());
    // Exit code 0 marks an end by close request; the probe ends with 1 when its compositor
    // disappears.
    EXPECT_EQ(kwtest::waitExit(two, 5000), 0);
    ASSERT_TRUE(settle([&] { return findToplevel(conn.toplevels, b) == nullptr; }));
    EXPECT_FALSE(activateToplevel(conn, b)) << "a closed toplevel's id names nothing";
}

TEST_F(WaylandToplevels, TapsArriveWhereTheyWereSent) {
    // Spawned directly, not through startProbe, because the text of the ready line is needed for
    // the size check.
    one = kwtest::spawn(kwtest::binPath("kwwlprobe"), {"Tapped", "kw.tapped"}, true);
    std::string ready = kwtest::readLineContaining(one, "ready", 15000);
    int width = 0, height = 0;
    ASSERT_TRUE(screenSize(conn, width, height));
    // The lone borderless window comes to cover the output (at once or by a resize): its
    // points are then the screen's.
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (ready.find(size) == std::string::npos) {
        ASSERT_FALSE(kwtest::readLineContaining(one, "size " + size, 5000).empty()) << ready;
    }
    // Different fractions help reveal swapped axes: 1280x720 would give 320, 240.
    int x = width / 4, y = height / 3;
    // The first move makes the seat's pointer; the probe asks for its wl_pointer only then,
    // so moves go on until the pointer has entered it.
    ASSERT_TRUE(kwtest::waitFor(
        [&] {
            // Two different points make every round a real movement, and the second leaves the
            // pointer where the press is expected.
            sendPointer(conn, PointerAction::move, x + 1, y, width, height);
            sendPointer(conn, PointerAction::move, x, y, width, height);
            return !kwtest::readLineContaining(one, "pointer in", 100).empty();
        },
        5000));
    ASSERT_TRUE(sendPointer(conn, PointerAction::press, x, y, width, height));
    ASSERT_TRUE(sendPointer(conn, PointerAction::release, x, y, width, height));
    std::string press = kwtest::readLineContaining(one, "button press", 5000);
    int n = 0, px = -1, py = -1;
    ASSERT_EQ(std::sscanf(press.c_str(), "button press %d %d %d", &n, &px, &py), 3) << press;
    EXPECT_EQ(n, 1);
    // One pixel of slack is allowed for converting the position on its way to the probe.
    EXPECT_NEAR(px, x, 1);
    EXPECT_NEAR(py, y, 1);
    EXPECT_FALSE(kwtest::readLineContaining(one, "button release 1", 5000).empty());

    // Points off the screen are refused rather than pinned to its edge.
    EXPECT_FALSE(sendPointer(conn, PointerAction::move, width, 0, width, height));
    EXPECT_FALSE(sendPointer(conn, PointerAction::move, -1, 0, width, height));
    // Valid points run from 0 to width - 1 and 0 to height - 1, so an empty extent has none, not
    // even 0, 0.
    EXPECT_FALSE(sendPointer(conn, PointerAction::move, 0, 0, 0, 0));
}

TEST_F(WaylandToplevels, ScreenSizeFollowsTheOutputsTransform) {
    int width = 0, height = 0;
    ASSERT_TRUE(screenSize(conn, width, height));
    // With equal sides a quarter turn would not change the size and the check below would prove
    // nothing.
    ASSERT_NE(width, height);
    ASSERT_NE(kwtest::swayCommand(sway, "output * transform 90").find("\"success\": true"),
              std::string::npos);
    int w = 0, h = 0;
    // The sides trade places, so 1280x720 would become 720x1280. The new size arrives as events,
    // hence the wait.
    EXPECT_TRUE(settle([&] { return screenSize(conn, w, h) && w == height && h == width; }))
        << w << "x" << h;
    kwtest::swayCommand(sway, "output * transform normal");
    EXPECT_TRUE(settle([&] { return screenSize(conn, w, h) && w == width && h == height; }));
}

// Its own compositor, since this one is stopped under the connection.
class WaylandConnection : public ::testing::Test {
protected:
    void TearDown() override {
        kwtest::stop(probe);
        disconnectSession(conn);
        kwtest::stopSway(own);
    }
    Connection conn;
    kwtest::Sway own;
    kwtest::Child probe;
};

// The same Connection is used for a refused connect and then a real one, so a failure must leave
// it fit for another try.
TEST_F(WaylandConnection, ACompositorThatGoesAwayEndsTheConnectionAndEmptiesTheTable) {
    EXPECT_FALSE(connectSession(conn, "/nonexistent/wayland-9"));
    EXPECT_NE(conn.error.find("/nonexistent/wayland-9"), std::string::npos) << conn.error;

    // Removed before sway and the probe start, as both inherit this environment.
    unsetenv("DISPLAY");
    own = kwtest::startSway();
    ASSERT_GT(own.pid, 0);
    ASSERT_TRUE(connectSession(conn, own.socket.c_str())) << conn.error;
    probe = kwtest::spawn(kwtest::binPath("kwwlprobe"), {"Lone", "kw.lone"}, true);
    ASSERT_FALSE(kwtest::readLineContaining(probe, "ready", 15000).empty());
    // A toplevel must be in front before the compositor stops; otherwise the empty table checked
    // at the end would show no change.
    ASSERT_TRUE(kwtest::waitFor(
        [&] { return dispatchSession(conn, 10) && foregroundToplevel(conn.toplevels) != 0; },
        10000));

    kwtest::stopSway(own);
    // The reverse of settle: here a dispatch that returns false is the awaited sign that the
    // connection has ended.
    EXPECT_TRUE(kwtest::waitFor([&] { return !dispatchSession(conn, 10); }, 10000));
    EXPECT_FALSE(conn.error.empty());
    EXPECT_TRUE(toplevelsInOrder(conn.toplevels).empty());
    EXPECT_EQ(foregroundToplevel(conn.toplevels), 0u);
    EXPECT_EQ(kwtest::waitExit(probe, 5000), 1) << "the probe ends when its compositor does";
}
