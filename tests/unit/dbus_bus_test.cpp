// The D-Bus connection served by our own loop: every message here arrives only because the
// test waited on busFd() and called serviceBus(), as a program's message loop does.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "bus.h"
#include "message.h"
#include "support/bus_daemon.h"
#include "support/process.h"

namespace {

using namespace plat::dbus;
using Clock = std::chrono::steady_clock;

constexpr const char* kPath = "/org/quillworx/Test";
constexpr const char* kInterface = "org.quillworx.Test";

// Waits on the bus's one descriptor as a loop does, then serves it; false on timeout.
bool serveOnce(Bus& bus, int timeoutMs) {
    // One descriptor is enough for the timers as well: the pending-call test relies on its
    // becoming readable when a timeout is due.
    pollfd p{busFd(bus), POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    // False can thus also mean that serving failed, for instance after the daemon ended; a caller
    // that must tell the two apart asks isOpen().
    return serviceBus(bus);
}

// Filled in by countSignal() through the filter's data pointer, while the test itself serves the
// connection; no second thread is involved.
struct Seen {
    int signals = 0;
    std::string last;
};

DBusHandlerResult countSignal(DBusConnection*, DBusMessage* m, void* data) {
    // The bus sends messages of its own on the same connection; returning "not yet handled" leaves
    // those to libdbus.
    if (!dbus_message_is_signal(m, kInterface, "Ping")) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    auto& seen = *static_cast<Seen*>(data);
    Reader r = readerOf(m);
    ++seen.signals;
    get(r, seen.last);
    return DBUS_HANDLER_RESULT_HANDLED;
}

// Answers "Echo" with its string argument; never answers "Silent".
DBusHandlerResult answer(DBusConnection* conn, DBusMessage* m, void*) {
    if (!dbus_message_is_method_call(m, kInterface, "Echo")) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    Reader r = readerOf(m);
    std::string text;
    get(r, text);
    Message reply(dbus_message_new_method_return(m));
    Writer w(reply.get());
    put(w, "echo " + text);
    // libdbus takes its own reference to the queued message, so reply may let go of it on return.
    // The null says the serial number is not wanted.
    dbus_connection_send(conn, reply.get(), nullptr);
    return DBUS_HANDLER_RESULT_HANDLED;
}

// One private daemon serves the whole suite, while each test opens two connections of its own, so
// filters and match rules do not carry over.
class DbusBus : public ::testing::Test {
protected:
    static void SetUpTestSuite() { daemon = kwtest::startBusDaemon(); }
    static void TearDownTestSuite() { kwtest::stopBusDaemon(daemon); }
    void SetUp() override {
        // Without a daemon the tests are skipped, not failed; skipping in SetUp() also keeps the
        // test body from running.
        if (daemon.pid <= 0) GTEST_SKIP() << "no dbus-daemon";
        ASSERT_TRUE(openBusAt(a, daemon.address)) << a.error;
        ASSERT_TRUE(openBusAt(b, daemon.address)) << b.error;
    }
    static kwtest::BusDaemon daemon;
    Bus a, b;
};
kwtest::BusDaemon DbusBus::daemon;

TEST_F(DbusBus, SignalsArriveThroughTheLoopsDescriptorAndIdleBusesStayQuiet) {
    Seen seen;
    ASSERT_TRUE(dbus_connection_add_filter(b.conn, countSignal, &seen, nullptr));
    // The daemon delivers broadcast signals only to connections with a matching rule; the filter
    // alone would see nothing.
    ASSERT_TRUE(addMatch(b, std::string("type='signal',interface='") + kInterface + "'"));
    // Nothing to do once the connection's own start-up messages are served.
    while (serveOnce(b, 50)) {
    }
    EXPECT_FALSE(serveOnce(b, 300)) << "an idle connection woke its loop";

    for (const char* text : {"one", "two", "three"}) {
        Message signal(dbus_message_new_signal(kPath, kInterface, "Ping"));
        Writer w(signal.get());
        ASSERT_TRUE(put(w, std::string(text)));
        ASSERT_TRUE(dbus_connection_send(a.conn, signal.get(), nullptr));
    }
    // Nobody serves a in this test, so its queued signals have to be written out here.
    dbus_connection_flush(a.conn);
    auto end = Clock::now() + std::chrono::seconds(5);
    while (seen.signals < 3 && Clock::now() < end) serveOnce(b, 100);
    EXPECT_EQ(seen.signals, 3);
    // Also checks the order: messages from one sender arrive as they were sent.
    EXPECT_EQ(seen.last, "three");
}

TEST_F(DbusBus, CallsGetRepliesAndTheBusTellsThePeersProcess) {
    ASSERT_TRUE(dbus_connection_add_filter(b.conn, answer, nullptr, nullptr));
    // callAndWait() blocks this thread, so b needs another one to answer. Until join() only EXPECT
    // is used: an ASSERT would return early and destroy a running std::thread, which ends the
    // program.
    std::atomic<bool> done{false};
    std::thread server([&] {
        while (!done) serveOnce(b, 50);
    });
    Message call = methodCall(uniqueName(b).c_str(), kPath, kInterface, "Echo");
    Writer w(call.get());
    put(w, std::string("hello"));
    std::string error, text;
    Message reply = callAndWait(a, call.get(), 5000, error);
    Reader r = readerOf(reply.get());
    EXPECT_TRUE(reply && get(r, text)) << error;
    EXPECT_EQ(text, "echo hello");
    // Both connections belong to this test process, so the peer's number is our own.
    EXPECT_EQ(peerProcessId(a, uniqueName(b)), static_cast<std::uint32_t>(getpid()));
    EXPECT_EQ(peerProcessId(a, ":1.99999"), 0u) << "a name nobody has";
    EXPECT_EQ(nameOwner(a, "org.quillworx.Nobody"), "");
    // The server looks at the flag between waits of at most 50 ms. It must be joined before done
    // goes out of scope.
    done = true;
    server.join();
}

TEST_F(DbusBus, ReadersRefuseWhatTheMessageDoesNotHold) {
    Message m(dbus_message_new_signal(kPath, kInterface, "Ping"));
    Writer w(m.get());
    ASSERT_TRUE(put(w, std::uint32_t{7}));
    EXPECT_FALSE(put(w, std::string("bad \xff utf-8"))) << "libdbus would abort on it";
    // The length is given because the constructor would otherwise stop at the NUL and pass the
    // valid string "nul".
    EXPECT_FALSE(put(w, std::string("nul\0inside", 10)));
    Reader r = readerOf(m.get());
    std::string s;
    std::uint32_t u = 0;
    // The refused read does not move the reader on: the next line still gets the 7.
    EXPECT_FALSE(get(r, s)) << "a number is no string";
    EXPECT_TRUE(get(r, u));
    EXPECT_EQ(u, 7u);
    // Shows too that the two refused strings left nothing in the message.
    EXPECT_FALSE(get(r, u)) << "past the end";
    Reader inner;
    EXPECT_FALSE(enter(r, inner));
}

TEST_F(DbusBus, PendingCallsTimeOutThroughTheLoopsTimer) {
    // b never serves its connection, so the call to it gets no answer: only the timeout that
    // libdbus hands to our loop can end it.
    Message call = methodCall(uniqueName(b).c_str(), kPath, kInterface, "Silent");
    DBusPendingCall* pending = nullptr;
    // The timeout of 200 ms is far below the loop's limit of 5 s, which is there only to end the
    // test if the timer never fires.
    ASSERT_TRUE(dbus_connection_send_with_reply(a.conn, call.get(), &pending, 200));
    ASSERT_NE(pending, nullptr);
    auto start = Clock::now();
    while (!dbus_pending_call_get_completed(pending) && Clock::now() - start < std::chrono::seconds(5))
        serveOnce(a, 1000);
    EXPECT_TRUE(dbus_pending_call_get_completed(pending));
    // The stolen reply belongs to the caller and outlives the pending call, which is released
    // separately.
    Message reply(dbus_pending_call_steal_reply(pending));
    dbus_pending_call_unref(pending);
    ASSERT_TRUE(reply);
    // libdbus makes up this error reply itself when the time is over.
    EXPECT_EQ(dbus_message_get_type(reply.get()), DBUS_MESSAGE_TYPE_ERROR);
    EXPECT_FALSE(serveOnce(a, 300)) << "the timer stays armed after the call ended";
}

TEST(DbusBusGone, ADaemonThatEndsIsReportedNotFatal) {
    // Has a daemon of its own, since stopping the suite's would break the other tests.
    kwtest::BusDaemon daemon = kwtest::startBusDaemon();
    ASSERT_GT(daemon.pid, 0);
    Bus bus;
    ASSERT_TRUE(openBusAt(bus, daemon.address)) << bus.error;
    kwtest::stopBusDaemon(daemon);
    EXPECT_TRUE(kwtest::waitFor(
        [&] {
            // Its result is ignored on purpose: the end may take several rounds to show, and
            // isOpen() decides.
            serveOnce(bus, 100);
            return !isOpen(bus);
        },
        5000));
    EXPECT_FALSE(serviceBus(bus));
    std::string error;
    // Every bus answers GetId, so the failure can only come from the lost connection.
    Message call = methodCall("org.freedesktop.DBus", "/", "org.freedesktop.DBus", "GetId");
    EXPECT_FALSE(callAndWait(bus, call.get(), 500, error));
    Bus never;
    EXPECT_FALSE(openBusAt(never, "unix:path=/nonexistent/bus"));
    EXPECT_FALSE(never.error.empty());
}

}  // namespace
