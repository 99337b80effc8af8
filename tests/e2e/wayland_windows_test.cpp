// Our own windows and messages in a Wayland session, with no X server for the programs: the
// device host brokers FindWindow and posted messages among processes, the loop runs timers
// and WM_QUIT, and windows and hot keys come back after a device-host restart. Programs run
// with KW_SESSION=wayland and no DISPLAY next to a headless sway.
#include "devhost_fixture.h"

#include <poll.h>
#include <sys/socket.h>

#include <cstdlib>
#include <thread>

#include "devhost_link.h"
#include "own_windows.h"
#include "plat/desktop.h"
#include "plat/hotkey.h"
#include "plat/desktop.h"
#include "plat/messages.h"
#include "plat/text.h"
#include "plat/window.h"
#include "support/evdev.h"
#include "support/process.h"
#include "support/sway.h"

namespace kwtest {
namespace {

class WaylandWindowsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("KW_SESSION", "wayland", 1);
        unsetenv("DISPLAY");
        sway = startSway();
    }
    static void TearDownTestSuite() { stopSway(sway); }
    void SetUp() override {
        if (sway.pid < 0) GTEST_SKIP() << "no compositor";
        root = makeDeviceRoot();
        buttons = makeEvdevPipe(root.path + "/buttons");
        setEvdevButtons(buttons.path);
        startDevhost();
    }
    void TearDown() override {
        unplug(buttons);
        for (auto& h : helpers) stop(h->child);
        stop(devhost);
        removeDeviceRoot(root);
    }
    void startDevhost() {
        devhost = spawn(binPath("devhost"), {"-v"});
        ASSERT_TRUE(devhostAnswers(10000)) << "devhost did not start";
    }
    Helper& helper(const std::string& name, const std::vector<std::string>& args) {
        helpers.push_back(std::make_unique<Helper>());
        startHelper(*helpers.back(), name, args);
        return *helpers.back();
    }
    static plat::Window idOf(const Helper& h) {
        return static_cast<plat::Window>(std::stoul(h.window));
    }
    static void press(EvdevPipe& pipe, std::uint16_t code) {
        ASSERT_TRUE(writeKey(pipe, code, true));
        ASSERT_TRUE(writeKey(pipe, code, false));
    }

    static Sway sway;
    DeviceRoot root;
    EvdevPipe buttons;
    Child devhost;
    std::vector<std::unique_ptr<Helper>> helpers;
};

Sway WaylandWindowsTest::sway;

TEST_F(WaylandWindowsTest, WindowsOfTwoProcessesFindEachOtherAndTakePostedMessages) {
    Helper& first = helper("kwwinhost", {"--class", "kwWlCls", "--title", "Först"});
    plat::Window window = idOf(first);
    ASSERT_TRUE(plat::wayland::isOwnWindowId(window)) << window;

    EXPECT_EQ(plat::findWindow(u"kwWlCls", u"Först"), window);
    EXPECT_EQ(plat::findWindowByClass(u"kwWlCls"), window);
    EXPECT_EQ(plat::findWindow(u"kwWlCls", u""), plat::kNoWindow) << "an empty title is a title";
    EXPECT_EQ(plat::findWindow(u"kwOtherCls", u"Först"), plat::kNoWindow);
    EXPECT_EQ(plat::wayland::ownWindowProcessId(window), static_cast<std::uint32_t>(first.child.pid));
    EXPECT_EQ(plat::wayland::ownWindowTitle(window), u"Först");

    // Numbers arrive whole and in the order they were posted, from this process and another.
    ASSERT_TRUE(plat::postMessage(window, plat::WM_USER + 5, 7, 0xFFFFFFFFu));
    ASSERT_TRUE(plat::postMessage(window, plat::WM_USER + 6, 0x80000000u, 1));
    Child post = spawn(binPath("kwpost"), {"kwWlCls", "Först", "1052", "1", "2"});
    EXPECT_EQ(waitExit(post, 10000), 0);
    std::size_t from = 0;
    EXPECT_EQ(first.lines.await("msg", 5000, &from).substr(0, 22), "msg 1029 7 4294967295 ");
    EXPECT_EQ(first.lines.await("msg", 5000, &from).substr(0, 22), "msg 1030 2147483648 1 ");
    EXPECT_EQ(first.lines.await("msg", 5000, &from).substr(0, 13), "msg 1052 1 2 ");

    // A newer window of the class lies above; when its program ends, its window goes with it.
    Helper& second = helper("kwwinhost", {"--class", "kwWlCls", "--title", "Först"});
    EXPECT_EQ(plat::findWindow(u"kwWlCls", u"Först"), idOf(second));
    stop(second.child);
    EXPECT_TRUE(waitFor([&] { return plat::findWindow(u"kwWlCls", u"Först") == window; }, 5000));
    EXPECT_FALSE(plat::postMessage(idOf(second), plat::WM_USER, 0, 0));
    EXPECT_FALSE(plat::wayland::isOwnWindow(idOf(second)));
}

TEST_F(WaylandWindowsTest, AWindowWithAVeryLongTitleIsFoundAndReached) {
    std::string title;
    for (int i = 0; i < 10000; ++i) title += "é";  // 20,000 bytes: more than the host keeps
    Helper& other = helper("kwwinhost", {"--class", "kwWlLongCls", "--title", title});
    plat::Window window = idOf(other);
    EXPECT_EQ(plat::findWindowByClass(u"kwWlLongCls"), window);
    EXPECT_EQ(plat::findWindow(u"kwWlLongCls", plat::fromUtf8(title)), window);
    EXPECT_EQ(plat::getWindowText(window, 100000), std::u16string(4096, u'é'))
        << "cut at a character's start";
    ASSERT_TRUE(plat::postMessage(window, plat::WM_USER, 3, 4));
    EXPECT_FALSE(other.lines.await("msg 1024 3 4 ", 5000).empty());
}

// A window belongs to the connection that registered it: no other may take its id, rename
// or remove it; and the requests refuse what names no window of the caller.
TEST_F(WaylandWindowsTest, TheBrokerKeepsEachWindowToItsOwner) {
    Helper& other = helper("kwwinhost", {"--class", "kwWlOwnedCls", "--title", "mine"});
    std::string theirs = other.window;
    int fd = plat::devhost::connect();
    ASSERT_GE(fd, 0);
    std::string self = std::to_string(getpid());
    struct Case {
        std::string request, reply;
    } cases[] = {
        {"WINDOW " + theirs + " 0 41 -", "FAIL"},  // another connection holds the id
        {"UNWINDOW " + theirs, "FAIL"},
        {"TITLE " + theirs + " 41", "FAIL"},
        {"WINDOW 0 0 41 -", "FAIL"},
        {"WINDOW 1073741824 0 41 -", "FAIL"},  // a toplevel's id
        {"WINDOW 7 0 - -", "FAIL"},            // no class
        {"WINDOW 7 " + theirs + " 41 -", "FAIL"},  // a parent of another connection
        {"WINDOW 7 0 4 -", "ERR"},
        {"WINDOW 7 0 41 zz", "ERR"},
        {"WINDOW 7 0 41 4243", "OK"},
        {"WINDOW 8 7 41 -", "OK"},  // a child of its own
        {"WINDOWINFO 7", "OK " + self + " 0 41 4243"},
        {"FINDWINDOW 41 4243", "OK 7"},
        {"FINDWINDOW 41 -", "OK 0"},  // the child is no top-level window
        {"POST 9 1 2 3", "FAIL"},
        {"WINDOWINFO 9", "NONE"},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::devhost::request(fd, c.request), c.reply) << c.request;
    EXPECT_EQ(plat::wayland::ownWindowTitle(idOf(other)), u"mine");

    // A message for window 7 arrives on the connection that owns it, unasked.
    ASSERT_TRUE(plat::postMessage(7, plat::WM_USER, 0xFFFFFFFFu, 9));
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    char line[64] = {};
    ASSERT_GT(recv(fd, line, sizeof line - 1, 0), 0);
    EXPECT_STREQ(line, "MSG 7 1024 4294967295 9\n");

    // Its windows end with the connection.
    close(fd);
    EXPECT_TRUE(waitFor([] { return plat::findWindowByClass(u"A") == plat::kNoWindow; }, 5000));
    EXPECT_EQ(plat::findWindowByClass(u"kwWlOwnedCls"), idOf(other));
}

TEST_F(WaylandWindowsTest, CloseDestroysAndQuitsAnotherProcessAndTimersRunHere) {
    Helper& other = helper("kwwinhost", {"--class", "kwWlQuitCls", "--close-destroys", "--exit", "4"});
    ASSERT_TRUE(plat::postMessage(idOf(other), plat::WM_CLOSE, 0, 0));
    std::size_t from = 0;
    EXPECT_EQ(other.lines.await("msg", 5000, &from).substr(0, 11), "msg 16 0 0 ");
    EXPECT_EQ(other.lines.await("msg", 5000, &from).substr(0, 10), "msg 2 0 0 ");
    EXPECT_EQ(other.lines.await("quit", 5000, &from), "quit 4");
    EXPECT_EQ(waitExit(other.child, 5000), 4);
    EXPECT_EQ(plat::findWindowByClass(u"kwWlQuitCls"), plat::kNoWindow);

    // This process: a timer ticks until killed; a post from another thread wakes the loop;
    // WM_QUIT ends it with its code. A 5 s timer stands guard so nothing waits forever.
    static int timerTicks = 0;
    auto proc = [](plat::Window w, std::uint32_t message, plat::WParam wParam,
                   plat::LParam) -> plat::LResult {
        if (message == plat::WM_TIMER && wParam == 7 && ++timerTicks == 3) plat::killTimer(w, 7);
        if (message == plat::WM_TIMER && wParam == 99) plat::postQuitMessage(99);
        if (message == plat::WM_USER) plat::postQuitMessage(3);
        return 0;
    };
    ASSERT_TRUE(plat::registerClass(u"kwWlTimerCls", proc));
    plat::Window self = plat::createWindow(u"kwWlTimerCls", u"", 0, 0, 0, 0, 0, plat::kNoWindow);
    ASSERT_NE(self, plat::kNoWindow);
    ASSERT_EQ(plat::setTimer(self, 7, 20), 7u);
    ASSERT_EQ(plat::setTimer(self, 99, 5000), 99u);
    std::thread poster;
    plat::Message msg;
    while (plat::getMessage(msg)) {
        plat::dispatchMessage(msg);
        if (timerTicks == 3 && !poster.joinable())
            poster = std::thread([self] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                plat::postMessage(self, plat::WM_USER, 0, 0);
            });
    }
    if (poster.joinable()) poster.join();
    EXPECT_EQ(msg.message, plat::WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u) << "the guard timer fired first";
    EXPECT_EQ(timerTicks, 3);
    EXPECT_TRUE(plat::destroyWindow(self));
    EXPECT_EQ(plat::findWindow(u"kwWlTimerCls", u""), plat::kNoWindow);
}

TEST_F(WaylandWindowsTest, WindowsAndAHotKeyComeBackAfterADeviceHostCrash) {
    Helper& holder = helper("kwhotkeyhost", {"0x8:0xC5"});  // MOD_WIN, KEY_MACRO1
    Helper& plain = helper("kwwinhost", {"--class", "kwWlStayCls"});
    ASSERT_TRUE(plugIn(buttons));
    std::size_t from = 0;
    press(buttons, KEY_MACRO1);
    EXPECT_EQ(holder.lines.await("hotkey", 5000, &from), "hotkey 0xc5 0x00c50008");

    kill(devhost.pid, SIGKILL);
    waitExit(devhost, 5000);
    unplug(buttons);
    EXPECT_EQ(plat::findWindowByClass(u"kwWlStayCls"), plat::kNoWindow) << "no host, no broker";
    startDevhost();

    // Both programs give the new host their windows by themselves, with the same ids.
    EXPECT_TRUE(waitFor([&] { return plat::findWindowByClass(u"kwWlStayCls") == idOf(plain); },
                        10000));
    EXPECT_TRUE(waitFor([&] { return plat::findWindowByClass(u"kwHotKeyHostCls") == idOf(holder); },
                        10000));
    ASSERT_TRUE(plugIn(buttons));
    EXPECT_TRUE(waitFor(
        [&] {
            press(buttons, KEY_MACRO1);
            return !holder.lines.await("hotkey", 300, &from).empty();
        },
        10000))
        << "the hot key did not come back";
    ASSERT_TRUE(plat::postMessage(idOf(plain), plat::WM_USER, 1, 2));
    EXPECT_FALSE(plain.lines.await("msg 1024 1 2 ", 5000).empty());
}

// An own window is brought forward through the toplevel that shows it: here, with the probe
// in another process than the window's, the one toplevel with its title.
// keyWarden's Qt loop: one descriptor announces what arrives, pumpMessages dispatches it, and
// nextTimerMs tells when the next timer is due.
TEST_F(WaylandWindowsTest, AnotherEventLoopWatchesOneDescriptor) {
    static std::vector<plat::Message> seen;
    auto proc = [](plat::Window w, std::uint32_t message, plat::WParam wParam,
                   plat::LParam lParam) -> plat::LResult {
        if (message != plat::WM_CREATE) seen.push_back({w, message, wParam, lParam});
        return 0;
    };
    ASSERT_TRUE(plat::registerClass(u"kwWlPumpCls", proc));
    plat::Window self =
        plat::adoptWindow(0x1234, u"kwWlPumpCls", u"pumped", proc);  // a toolkit's id
    ASSERT_TRUE(plat::wayland::isOwnWindowId(self));
    int fd = plat::connectionFd();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(plat::nextTimerMs(), -1);
    auto readable = [fd](int ms) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, ms) == 1;
    };
    plat::pumpMessages();
    EXPECT_FALSE(readable(200)) << "idle, nothing announced";

    Child post = spawn(binPath("kwpost"), {"kwWlPumpCls", "pumped", "1099", "5", "6"});
    EXPECT_EQ(waitExit(post, 10000), 0);
    ASSERT_TRUE(readable(5000));
    plat::pumpMessages();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, 1099u);
    EXPECT_EQ(seen[0].lParam, 6u);

    ASSERT_EQ(plat::setTimer(self, 3, 300), 3u);
    int next = plat::nextTimerMs();
    EXPECT_TRUE(next > 200 && next <= 300) << next;
    std::this_thread::sleep_for(std::chrono::milliseconds(next));
    plat::pumpMessages();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].message, plat::WM_TIMER);
    EXPECT_TRUE(plat::killTimer(self, 3));
    EXPECT_TRUE(plat::destroyWindow(self));
}

TEST_F(WaylandWindowsTest, AProgramStartedBeforeTheHostIsServedOnceItComes) {
    stop(devhost);
    Helper& holder = helper("kwhotkeyhost", {"0x8:0xC5"});
    EXPECT_FALSE(holder.lines.await("registered 0xc5 fail", 100).empty()) << "there was no host";
    startDevhost();
    EXPECT_TRUE(waitFor([&] { return plat::findWindowByClass(u"kwHotKeyHostCls") == idOf(holder); },
                        10000));
    ASSERT_TRUE(plugIn(buttons));
    std::size_t from = 0;
    EXPECT_TRUE(waitFor(
        [&] {
            press(buttons, KEY_MACRO1);
            return !holder.lines.await("hotkey", 300, &from).empty();
        },
        10000))
        << "the key asked for before the host came was not registered";
}

TEST_F(WaylandWindowsTest, AnOwnWindowBringsForwardTheToplevelThatShowsIt) {
    // One after the other, so the second one shown is the one in front.
    Child shown = spawn(binPath("kwwlprobe"), {"Shown here", "kw.shown"}, true);
    ASSERT_FALSE(readLineContaining(shown, "ready", 15000).empty());
    Child other = spawn(binPath("kwwlprobe2"), {"Other", "kw.other"}, true);
    ASSERT_FALSE(readLineContaining(other, "ready", 15000).empty());
    auto frontClass = [] { return plat::getClassName(plat::getForegroundWindow()); };
    // Not left to sway's focus of a new window: the other probe is put in front.
    ASSERT_TRUE(waitFor(
        [&] {
            swayCommand(sway, "[app_id=\"kw.other\"] focus");
            return waitFor([&] { return frontClass() == u"kw.other"; }, 200);
        },
        10000));

    Helper& own = helper("kwwinhost", {"--class", "kwWlCls", "--title", "Shown here"});
    Helper& stray = helper("kwwinhost", {"--class", "kwWlCls", "--title", "Shown nowhere"});
    ASSERT_TRUE(plat::setForegroundWindow(idOf(own)));
    EXPECT_FALSE(readLineContaining(shown, "activated=1", 5000).empty());
    EXPECT_TRUE(waitFor([&] { return frontClass() == u"kw.shown"; }, 5000));
    EXPECT_FALSE(plat::setForegroundWindow(idOf(stray))) << "no toplevel shows it";
    EXPECT_FALSE(plat::setForegroundWindow(0x3FFFFFF0)) << "no such window";
    stop(shown);
    stop(other);
}

// A toplevel of another client with the service's app_id and title is not the service: our
// own classes are found only among the windows the device host brokers.
TEST_F(WaylandWindowsTest, AStrangerWithOurClassIsNotFound) {
    Child stranger = spawn(binPath("kwwlprobe"), {"keyWarden", "keyROUTERCls"}, true);
    ASSERT_FALSE(readLineContaining(stranger, "ready", 15000).empty());
    // The compositor lists it (a foreign class is found there) ...
    Child other = spawn(binPath("kwwlprobe2"), {"Other", "kw.other"}, true);
    ASSERT_FALSE(readLineContaining(other, "ready", 15000).empty());
    EXPECT_TRUE(waitFor([] { return plat::findWindow(u"kw.other", u"Other") != 0; }, 5000));
    // ... but the service is only what the host brokers: none yet, then the real one.
    EXPECT_EQ(plat::findWindow(u"keyROUTERCls", u"keyWarden"), plat::kNoWindow);
    EXPECT_EQ(plat::findWindowByClass(u"keyROUTERCls"), plat::kNoWindow);
    Helper& service = helper("kwwinhost", {"--class", "keyROUTERCls", "--title", "keyWarden"});
    EXPECT_EQ(plat::findWindow(u"keyROUTERCls", u"keyWarden"), idOf(service));
    stop(stranger);
    stop(other);
}

}  // namespace
}  // namespace kwtest
