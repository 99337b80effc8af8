// The GNOME pieces against a real headless GNOME Shell: keyWarden's extension reports the
// windows of native Wayland probes with their processes and performs the four requests; keys
// and taps reach a probe through mutter's remote desktop; the extension going away and coming
// back, and another program claiming its name, are followed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "connection.h"
#include "display_config.h"
#include "message.h"
#include "remote_desktop.h"
#include "shell_link.h"
#include "support/gnome.h"
#include "support/lines.h"
#include "support/process.h"

namespace {

using namespace plat::wayland;
using kwtest::Helper;

// Each test gets its own session connection, shell link and window table. SetUp builds them in the
// order they depend on each other: the connection yields the compositor's process id, and the link
// is opened for that process and fills the table.
class GnomeAdapters : public kwtest::GnomeSuite {
protected:
    void SetUp() override {
        GnomeSuite::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked for
        // here.
        if (IsSkipped()) return;
        ASSERT_TRUE(connectSession(conn, nullptr)) << conn.error;
        compositor = compositorProcessId(conn);
        ASSERT_NE(compositor, 0u);
        ASSERT_TRUE(openShellLink(link, compositor, table)) << link.bus.error;
    }
    // gtest runs this after a SetUp that failed or skipped as well, so link and conn may never
    // have been opened, and a test may already have stopped its probe.
    void TearDown() override {
        closeShellLink(link);
        for (auto& h : probes) kwtest::stop(h->child);
        disconnectSession(conn);
    }

    // The Helper is held by pointer so that the returned reference, and lines.child into it, stay
    // valid when a later probe makes the vector grow. The check is an EXPECT because ASSERT cannot
    // be used in a function that returns a value.
    Helper& probe(const std::string& title, const std::string& appId) {
        auto& h = *probes.emplace_back(std::make_unique<Helper>());
        h.child = kwtest::spawn(kwtest::binPath("kwwlprobe"), {title, appId}, true);
        h.lines.child = &h.child;
        EXPECT_FALSE(h.lines.await("ready ", 15000).empty()) << title << " did not show";
        return h;
    }
    // The table after the extension's news are read (signals, then the list).
    bool until(const std::function<bool()>& done, int ms = 10000) {
        // Each round refreshes the table before asking done, so done sees current windows; false
        // means it did not hold within ms.
        return kwtest::waitFor(
            [&] {
                serviceShellLink(link);
                refreshShellWindows(link);
                return done();
            },
            ms);
    }
    // 0 stands for no such window, so the result serves as a condition too. With equal titles the
    // first in table order wins.
    ToplevelId withTitle(const std::string& title) {
        for (ToplevelId id : toplevelsInOrder(table))
            if (findToplevel(table, id)->current.title == title) return id;
        return 0;
    }

    Connection conn;
    std::uint32_t compositor = 0;
    // Declared before link, which is opened on it, so it is destroyed after it.
    ToplevelTable table;
    ShellLink link;
    std::vector<std::unique_ptr<Helper>> probes;
};

TEST_F(GnomeAdapters, TheExtensionReportsWindowsWithProcessesAndPerformsTheRequests) {
    Helper& one = probe("One", "kw.one");
    Helper& two = probe("Two", "kw.two");
    ASSERT_TRUE(until([&] { return withTitle("One") && withTitle("Two"); }));
    ToplevelId idOne = withTitle("One"), idTwo = withTitle("Two");
    EXPECT_EQ(findToplevel(table, idOne)->current.appId, "kw.one");
    EXPECT_EQ(findToplevel(table, idOne)->current.pid, static_cast<std::uint32_t>(one.child.pid));
    EXPECT_EQ(findToplevel(table, idTwo)->current.pid, static_cast<std::uint32_t>(two.child.pid));
    EXPECT_TRUE(until([&] { return foregroundToplevel(table) == idTwo; }))
        << "the newest window has the focus";

    // Reading positions in each probe's output. await moves them on, so a state line already
    // matched cannot satisfy a later step.
    std::size_t atOne = 0, atTwo = 0;
    ASSERT_TRUE(shellActivate(link, idOne));
    EXPECT_FALSE(one.lines.await("state activated=1", 5000, &atOne).empty());
    EXPECT_TRUE(until([&] { return foregroundToplevel(table) == idOne; }));

    ASSERT_TRUE(shellSetFullscreen(link, idOne, true));
    EXPECT_FALSE(one.lines.await("state activated=1 fullscreen=1", 5000, &atOne).empty());
    EXPECT_TRUE(until([&] { return findToplevel(table, idOne)->current.fullscreen; }));
    ASSERT_TRUE(shellSetFullscreen(link, idOne, false));
    EXPECT_FALSE(one.lines.await("state activated=1 fullscreen=0", 5000, &atOne).empty());

    // The desktop shown: every window down; again: back.
    ASSERT_TRUE(shellShowDesktop(link, true));
    EXPECT_TRUE(until([&] {
        return findToplevel(table, idOne)->current.minimized &&
               findToplevel(table, idTwo)->current.minimized;
    }));
    ASSERT_TRUE(shellShowDesktop(link, false));
    EXPECT_TRUE(until([&] {
        return !findToplevel(table, idOne)->current.minimized &&
               !findToplevel(table, idTwo)->current.minimized;
    }));

    ASSERT_TRUE(shellClose(link, idTwo));
    EXPECT_FALSE(two.lines.await("close", 5000, &atTwo).empty());
    EXPECT_TRUE(until([&] { return findToplevel(table, idTwo) == nullptr; }));

    // A window that closes between the list and a request: this table still has it, the
    // shell refuses the request.
    kwtest::stop(one.child);
    // A second link with a table of its own sees the window go. until() would refresh the first
    // table as well and lose the stale entry the requests below need.
    ToplevelTable other;
    ShellLink watcher;
    ASSERT_TRUE(openShellLink(watcher, compositor, other));
    ASSERT_TRUE(kwtest::waitFor(
        [&] {
            serviceShellLink(watcher);
            // An empty table counts only with a successful refresh, as it starts out empty.
            return refreshShellWindows(watcher) && toplevelsInOrder(other).empty();
        },
        10000));
    // The link still knows the shell's id for the window, so the refusals are not for want of one.
    ASSERT_NE(shellIdOf(link.ids, idOne), 0u);
    EXPECT_FALSE(shellActivate(link, idOne));
    EXPECT_FALSE(shellSetFullscreen(link, idOne, true));
    EXPECT_FALSE(shellClose(link, idOne));
    EXPECT_TRUE(until([&] { return toplevelsInOrder(table).empty(); }));
}

TEST_F(GnomeAdapters, KeysAndTapsReachTheWindowThroughRemoteDesktop) {
    Helper& one = probe("Keys", "kw.keys");
    ASSERT_TRUE(until([&] { return withTitle("Keys") != 0; }));
    ToplevelId id = withTitle("Keys");
    ASSERT_TRUE(shellSetFullscreen(link, id, true));  // so its points are the screen's
    std::size_t at = 0;
    // Fullscreen is only asked for above; the tap's position could be wrong before the new size
    // arrives.
    ASSERT_FALSE(one.lines.await("size 800x600", 5000, &at).empty());

    RemoteInput in;
    ASSERT_TRUE(startRemoteInput(in, compositor)) << in.error;
    // The session's keyboard and pointer reach the probe once made (mutter adds them to the
    // seat on its own time: a key sent before is lost).
    ASSERT_FALSE(one.lines.await("pointer in", 5000, &at).empty());
    for (std::uint32_t keysym : {0x61u /* a */, 0x7eu /* asciitilde */}) {
        ASSERT_TRUE(remoteKeysym(in, keysym, true));
        ASSERT_TRUE(remoteKeysym(in, keysym, false));
    }
    // The space after a matters: without it the line for asciitilde would match too.
    EXPECT_FALSE(one.lines.await("key press a ", 5000, &at).empty());
    EXPECT_FALSE(one.lines.await("key press asciitilde ", 5000, &at).empty())
        << "Shift is mutter's to add for a character of the second level";

    ASSERT_FALSE(in.stream.empty()) << "no screen-cast stream: absolute taps need one";
    // The button calls carry no position, so the pointer has to be moved first.
    ASSERT_TRUE(remotePointerTo(in, 120, 90));
    ASSERT_TRUE(remoteLeftButton(in, true));
    ASSERT_TRUE(remoteLeftButton(in, false));
    EXPECT_FALSE(one.lines.await("button press 1 120 90", 5000, &at).empty());
    stopRemoteInput(in);
}

TEST_F(GnomeAdapters, TheExtensionGoingAndComingBackIsFollowed) {
    probe("Stays", "kw.stays");
    ASSERT_TRUE(until([&] { return withTitle("Stays") != 0; }));
    ASSERT_TRUE(kwtest::setExtensionEnabled(gnome, kwtest::kExtensionUuid, false));
    // The probe's window stays open, so an empty table shows that the link dropped what it can no
    // longer confirm.
    EXPECT_TRUE(until([&] { return toplevelsInOrder(table).empty() && !shellAnswers(link); }));
    ASSERT_TRUE(kwtest::setExtensionEnabled(gnome, kwtest::kExtensionUuid, true));
    EXPECT_TRUE(until([&] { return withTitle("Stays") != 0; }));
}

// Claims the extension's name on the shell's bus and answers like the extension would, with
// windows of its own; floods Changed.
DBusHandlerResult fakeExtension(DBusConnection* conn, DBusMessage* m, void*) {
    // Answers GetWindows only; other messages are left to libdbus's further handling.
    if (!dbus_message_is_method_call(m, kShellInterface, "GetWindows"))
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    plat::dbus::Message reply(dbus_message_new_method_return(m));
    DBusMessageIter array;
    plat::dbus::Writer w(reply.get());
    // An empty list still has to be opened and closed with its element signature, or the reply
    // would carry no array at all.
    dbus_message_iter_open_container(&w.iter, DBUS_TYPE_ARRAY, "(tssubbb)", &array);
    dbus_message_iter_close_container(&w.iter, &array);
    dbus_connection_send(conn, reply.get(), nullptr);
    return DBUS_HANDLER_RESULT_HANDLED;
}

TEST_F(GnomeAdapters, AnotherProgramThatClaimsTheNameIsRefused) {
    ASSERT_TRUE(kwtest::setExtensionEnabled(gnome, kwtest::kExtensionUuid, false));
    // With flags 0 a name that is still owned would only queue this program, so it waits until the
    // extension has let go of it.
    ASSERT_TRUE(kwtest::waitFor([&] { return !kwtest::sessionNameOwned(gnome, kShellBusName); }, 5000));
    plat::dbus::Bus fake;
    ASSERT_TRUE(plat::dbus::openBus(fake, plat::dbus::BusKind::session));
    dbus_connection_add_filter(fake.conn, fakeExtension, nullptr, nullptr);
    ASSERT_EQ(dbus_bus_request_name(fake.conn, kShellBusName, 0, nullptr),
              DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER);
    for (int i = 0; i < 1000; ++i) {
        plat::dbus::Message signal(dbus_message_new_signal(kShellObjectPath, kShellInterface, "Changed"));
        dbus_connection_send(fake.conn, signal.get(), nullptr);
    }
    // dbus_connection_send only queues; the flush puts the 1000 signals out before the link is
    // looked at.
    dbus_connection_flush(fake.conn);
    // Watches the whole 1.5 seconds: passing means the link answered at no poll in that time.
    EXPECT_FALSE(until([&] { return shellAnswers(link); }, 1500)) << "a peer that is not the shell";
    EXPECT_TRUE(link.stale || link.owner.empty());
    EXPECT_FALSE(shellShowDesktop(link, true));
    plat::dbus::closeBus(fake);
    ASSERT_TRUE(kwtest::setExtensionEnabled(gnome, kwtest::kExtensionUuid, true));
    EXPECT_TRUE(until([&] { return shellAnswers(link); })) << "the shell's own, once it is back";
}

TEST_F(GnomeAdapters, TheMonitorTurnsThroughDisplayConfig) {
    int transform = -1;
    ASSERT_TRUE(mutterTransform(compositor, transform));
    EXPECT_EQ(transform, 0);
    ASSERT_TRUE(setMutterTransform(compositor, 1));
    ASSERT_TRUE(mutterTransform(compositor, transform));
    EXPECT_EQ(transform, 1);
    // A quarter turn swaps the sides, so 800x600 becomes 600x800. until() reads only the shell
    // link; conn has to be dispatched here or screenSize would keep the old size.
    EXPECT_TRUE(until([&] {
        int w = 0, h = 0;
        dispatchSession(conn, 0);
        return screenSize(conn, w, h) && w == 600 && h == 800;
    })) << "the compositor's output turned";
    // Turned back because the shell is shared by the tests.
    ASSERT_TRUE(setMutterTransform(compositor, 0));
    EXPECT_FALSE(setMutterTransform(compositor + 1, 2)) << "a process that is not the compositor";
}

}  // namespace
