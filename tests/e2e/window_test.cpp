// Windows, posted messages, timers and the desktop operations on a real X server: a platform
// window in a second process (kwwinhost), plain X clients (kwprobe) as foreign windows, and
// windows of this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <climits>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "plat/desktop.h"
#include "plat/messages.h"
#include "plat/window.h"
#include "support/process.h"
#include "support/request_count.h"
#include "support/stacking.h"
#include "support/xserver.h"

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <unistd.h>

namespace {

using plat::Window;

// Pairs a spawned process with the X window it announced. The window stays kNoWindow when no ready
// line came, so a test that goes on after that failure holds no valid window.
struct Program {
    kwtest::Child child;
    Window window = plat::kNoWindow;
};

// Spawns the program and blocks up to 10 seconds for its ready line, so a test gets the window id
// only once the child has announced it. The id is the decimal number after the six characters of
// "ready ": "ready 4194305" gives 4194305. The check is an EXPECT because gtest's ASSERT macros
// can't be used in a function that returns a value.
Program start(const std::string& name, const std::vector<std::string>& args) {
    Program p;
    p.child = kwtest::spawn(kwtest::binPath(name), args, true);
    std::string line = kwtest::readLineContaining(p.child, "ready ", 10000);
    EXPECT_FALSE(line.empty()) << name << " did not get ready";
    if (!line.empty()) p.window = static_cast<Window>(std::stoul(line.substr(6)));
    return p;
}

// The extra switches go after the class and title, so a test can add options such as "--delay"
// without repeating the common ones.
Program startHost(const std::string& cls, const std::string& title,
                  std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--class", cls, "--title", title};
    args.insert(args.end(), extra.begin(), extra.end());
    return start("kwwinhost", args);
}

// A kwprobe window: TITLE CLASS W H X Y.
Program startProbe(const std::string& title, int w, int h, int x, int y) {
    // kwprobe takes its arguments by position, so the size has to come before the place. Every
    // probe of this suite shares the class kwProbeCls; tests tell them apart by window id.
    return start("kwprobe", {title, "kwProbeCls", std::to_string(w), std::to_string(h),
                             std::to_string(x), std::to_string(y)});
}

// Builds the text kwwinhost prints for a message it received, with all numbers in decimal:
// hostLine(786, 0xC4, 0x00C40000) gives "msg 786 196 12845056 ". The closing space keeps a value
// from matching the start of a longer one, so a wanted lParam of 9 is not found in a line that
// ends in 95.
std::string hostLine(std::uint32_t m, std::uint32_t w, std::uint32_t l) {
    return "msg " + std::to_string(m) + " " + std::to_string(w) + " " + std::to_string(l) + " ";
}

// What this process's own windows received, in order.
std::vector<plat::Message> received;

// Records first and processes afterwards, so a message sent from within default processing lands
// behind the one that caused it: WM_CLOSE stands before the WM_DESTROY it leads to. WM_USER + 99
// gets a result of its own, by which a test can tell that sendMessage really returned this
// procedure's value. Everything else takes the default path, which is what lets a close destroy
// the window.
plat::LResult recordingProc(Window window, std::uint32_t message, plat::WParam wParam,
                            plat::LParam lParam) {
    received.push_back({window, message, wParam, lParam});
    if (message == plat::WM_USER + 99) return 4242;
    return plat::defWindowProc(window, message, wParam, lParam);
}

// Answers WM_CREATE with -1, which makes createWindow give up the window and return kNoWindow.
plat::LResult refusingProc(Window, std::uint32_t message, plat::WParam, plat::LParam) {
    return message == plat::WM_CREATE ? -1 : 0;
}

// Runs the loop of this process until pred holds or timeoutMs passes.
template <typename Pred>
bool pumpUntil(Pred pred, int timeoutMs) {
    // The messages are pumped before each look at the condition, because this process's procedures
    // run only when its own loop does. Sleeping or polling without the pump would leave posted
    // messages in the queue until the time ran out.
    return kwtest::waitFor([&] {
        plat::pumpMessages();
        return pred();
    }, timeoutMs);
}

// Fixture for windows of this process and for helper programs. The X server and the class
// kwTestCls are set up once for the suite, since registering a name a second time fails; the
// recorded messages and the child processes belong to a single test.
class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        kwtest::sharedXServer();
        plat::registerClass(u"kwTestCls", recordingProc);
    }
    // The record is a global that the window procedure fills, so messages left by an earlier test
    // would otherwise be counted in this one.
    void SetUp() override { received.clear(); }
    // gtest runs this after a failed ASSERT too, so the kept programs are stopped even when a test
    // returns early.
    void TearDown() override {
        for (auto& p : programs) kwtest::stop(p.child);
    }
    // Takes over the program so that TearDown stops it, and returns a reference the test can go on
    // using while more programs are added. A started program that isn't passed through here would
    // not be stopped at the end of the test.
    Program& keep(Program p) { return programs.emplace_back(std::move(p)); }
    // With the default style of 0 the window is created hidden. Creation runs the procedure before
    // it returns, so WM_CREATE is already recorded when the caller gets the id.
    Window ownWindow(std::u16string_view title, std::uint32_t style = 0, Window parent = 0,
                     int x = 0, int y = 0, int w = 50, int h = 40) {
        Window win = plat::createWindow(u"kwTestCls", title, style, x, y, w, h, parent);
        EXPECT_NE(win, plat::kNoWindow);
        return win;
    }
    std::deque<Program> programs;  // references into it stay valid
};

// ---- finding and posting across processes -------------------------------------------------

TEST_F(WindowTest, FindWindowMatchesClassAndTitleExactly) {
    // The four windows share a class or a title with one another, so a lookup that compared only
    // one of the two could return the wrong window.
    Window service = keep(startHost("keyROUTERCls", "keyWarden")).window;
    Window otherTitle = keep(startHost("keyROUTERCls", "keyWarden2")).window;
    Window untitled = keep(startHost("keyROUTERCls", "")).window;
    Window settings = keep(startHost("keyWARDENCls", "keyWarden")).window;

    // The rows that expect kNoWindow cover a prefix, a change of case and an empty title. An empty
    // title is compared like any other text and is no wildcard: it finds the untitled keyROUTERCls
    // window, but nothing for keyWARDENCls, whose only window has a title.
    struct Case {
        std::u16string cls, title;
        Window expected;
    } cases[] = {
        {u"keyROUTERCls", u"keyWarden", service},
        {u"keyROUTERCls", u"keyWarden2", otherTitle},
        {u"keyROUTERCls", u"", untitled},
        {u"keyWARDENCls", u"keyWarden", settings},
        {u"keyWARDENCls", u"", plat::kNoWindow},
        {u"keyROUTERCls", u"keyWard", plat::kNoWindow},
        {u"keyROUTERCls", u"KEYWARDEN", plat::kNoWindow},
        {u"keyrouterCls", u"keyWarden", plat::kNoWindow},
        {u"keyROUTER", u"keyWarden", plat::kNoWindow},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::findWindow(c.cls, c.title), c.expected)
            << std::string(c.cls.begin(), c.cls.end()) << " / "
            << std::string(c.title.begin(), c.title.end());
    // The lookup by class alone ignores the title. It is tried with the class that has just one
    // window, so the answer doesn't depend on stacking order.
    EXPECT_EQ(plat::findWindowByClass(u"keyWARDENCls"), settings);
    EXPECT_EQ(plat::findWindowByClass(u"noSuchCls"), plat::kNoWindow);
}

// Searches keep what they read of windows and learn of changes from events: each change
// another client makes must be seen by the very next search, however it was made.
TEST_F(WindowTest, SearchesSeeAnotherClientsWindowsChangeAtOnce) {
    ::Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    ::Window root = DefaultRootWindow(other);
    auto setProperty = [&](::Window w, const char* name, const std::string& value) {
        XChangeProperty(other, w, XInternAtom(other, name, False),
                        XInternAtom(other, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(value.data()),
                        static_cast<int>(value.size()));
    };
    auto setClass = [&](::Window w, const char* cls) {
        XClassHint hint{const_cast<char*>(cls), const_cast<char*>(cls)};
        XSetClassHint(other, w, &hint);
    };
    auto create = [&](const char* cls, const char* title) {
        ::Window w = XCreateSimpleWindow(other, root, 0, 0, 30, 20, 0, 0, 0);
        setClass(w, cls);
        XStoreName(other, w, title);
        XMapWindow(other, w);
        return w;
    };
    ::Window a = 0, b = 0, c = 0, frame = 0;
    struct Search {
        std::u16string cls, title;
        const ::Window* expected;  // null: none found
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<Search> searches;
    } steps[] = {
        {"created", [&] { a = create("kwFresh", "one"); }, {{u"kwFresh", u"one", &a}}},
        {"class renamed", [&] { setClass(a, "kwRenamed"); },
         {{u"kwFresh", u"one", nullptr}, {u"kwRenamed", u"one", &a}}},
        {"own class set over it", [&] { setProperty(a, "_KW_CLASS", "kwOwn"); },
         {{u"kwRenamed", u"one", nullptr}, {u"kwOwn", u"one", &a}}},
        {"own class gone", [&] { XDeleteProperty(other, a, XInternAtom(other, "_KW_CLASS", False)); },
         {{u"kwOwn", u"one", nullptr}, {u"kwRenamed", u"one", &a}}},
        {"WM_NAME renamed", [&] { XStoreName(other, a, "two"); },
         {{u"kwRenamed", u"one", nullptr}, {u"kwRenamed", u"two", &a}}},
        {"_NET_WM_NAME set", [&] { setProperty(a, "_NET_WM_NAME", "three"); },
         {{u"kwRenamed", u"two", nullptr}, {u"kwRenamed", u"three", &a}}},
        {"a second one on top", [&] { b = create("kwRenamed", "three"); },
         {{u"kwRenamed", u"three", &b}}},
        {"the first raised", [&] { XRaiseWindow(other, a); }, {{u"kwRenamed", u"three", &a}}},
        {"put in a frame without client properties",
         [&] {
             frame = XCreateSimpleWindow(other, root, 0, 0, 40, 30, 0, 0, 0);
             XMapWindow(other, frame);
             XReparentWindow(other, a, frame, 0, 0);
         },
         {{u"kwRenamed", u"three", &b}}},
        {"its client marked by WM_STATE",
         [&] {
             long state[2] = {1, 0};
             Atom wmState = XInternAtom(other, "WM_STATE", False);
             XChangeProperty(other, a, wmState, wmState, 32, PropModeReplace,
                             reinterpret_cast<unsigned char*>(state), 2);
         },
         {{u"kwRenamed", u"three", &a}}},
        {"a second client in the frame, lowered below the first",
         [&] {
             c = XCreateSimpleWindow(other, frame, 0, 0, 5, 5, 0, 0, 0);
             setClass(c, "kwRenamed");
             setProperty(c, "_NET_WM_NAME", "three");
             long state[2] = {1, 0};
             Atom wmState = XInternAtom(other, "WM_STATE", False);
             XChangeProperty(other, c, wmState, wmState, 32, PropModeReplace,
                             reinterpret_cast<unsigned char*>(state), 2);
             XLowerWindow(other, c);
         },
         {{u"kwRenamed", u"three", &c}}},
        {"back at the root", [&] { XReparentWindow(other, a, root, 0, 0); },
         {{u"kwRenamed", u"three", &a}}},
        {"the frame raised", [&] { XRaiseWindow(other, frame); }, {{u"kwRenamed", u"three", &c}}},
        {"destroyed", [&] { XDestroyWindow(other, frame); XDestroyWindow(other, a); },
         {{u"kwRenamed", u"three", &b}}},
        {"the last one destroyed", [&] { XDestroyWindow(other, b); },
         {{u"kwRenamed", u"three", nullptr}}},
    };
    for (auto& step : steps) {
        step.change();
        XSync(other, False);
        for (const auto& s : step.searches)
            EXPECT_EQ(plat::findWindow(s.cls, s.title),
                      s.expected ? static_cast<Window>(*s.expected) : plat::kNoWindow)
                << step.what << ": " << std::string(s.cls.begin(), s.cls.end()) << " / "
                << std::string(s.title.begin(), s.title.end());
    }
    XCloseDisplay(other);
}

// The stacking order is followed from the root's events: the search after another client
// restacked or destroyed a window, or after this process raised one itself, sends no request
// and sees the new order. Two windows of one class and title: findWindow gives the upper.
TEST_F(WindowTest, SearchesFollowTheStackingOrderWithoutARequest) {
    ::Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    ::Window root = DefaultRootWindow(other);
    auto create = [&](const char* cls = "kwStacked") { return kwtest::makeStackedWindow(other, cls); };
    auto restack = [&](::Window w, ::Window sibling, int mode) {
        kwtest::restackWindow(other, w, sibling, mode);
    };
    auto upper = [] { return plat::findWindow(u"kwStacked", u"same"); };
    // Which window a circulation moves depends on every window on the screen: the server
    // tells which of the two ended above.
    ::Window truth = 0;
    auto upperAsTheServerHasIt = [&](::Window x, ::Window y) {
        ::Window r = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(other, root, &r, &parent, &children, &count);
        std::vector<::Window> order(children, children + count);
        if (children) XFree(children);
        return std::find(order.begin(), order.end(), x) > std::find(order.begin(), order.end(), y)
                   ? x : y;
    };
    XID counted = ownWindow(u"counted");  // names this process's connection
    // Without a loop reading the connection the root's changes are not followed (they would
    // wait unread at the server): a search reads the children, also when nothing changed.
    ::Window lone = create();
    XSync(other, False);
    EXPECT_EQ(upper(), lone);
    EXPECT_EQ(kwtest::requestsDuring(counted, [&] { EXPECT_EQ(upper(), lone); }),
              std::vector<int>{X_QueryTree});
    XDestroyWindow(other, lone);
    XSync(other, False);
    plat::connectionFd();  // from here on a loop reads it, as keyRouter's does
    // Each read once while it is the upper one; then once more for what the readings
    // changed on the connection.
    ::Window a = create(), b = 0, c = 0, unlike = 0;
    XSync(other, False);
    EXPECT_EQ(upper(), a);
    b = create();
    XSync(other, False);
    EXPECT_EQ(upper(), b);
    EXPECT_EQ(upper(), b);
    struct Step {
        const char* what;
        std::function<void()> change;  // by the other client
        const ::Window* expected;
        bool free;  // no request: only the order changed
    } steps[] = {
        {"nothing changed", [] {}, &b, true},
        {"the lower one raised", [&] { XRaiseWindow(other, a); }, &a, true},
        {"the upper one lowered", [&] { XLowerWindow(other, a); }, &b, true},
        {"put directly above the other", [&] { restack(a, b, Above); }, &a, true},
        {"put directly below the other", [&] { restack(a, b, Below); }, &b, true},
        // Read with the batch queries, whose replies Xlib never sees.
        {"one of another class made on top", [&] { unlike = create("kwUnlike"); }, &b, false},
        {"nothing changed since", [] {}, &b, true},
        {"circulated up",
         [&] { XCirculateSubwindowsUp(other, root); truth = upperAsTheServerHasIt(a, b); },
         &truth, true},
        {"circulated down",
         [&] { XCirculateSubwindowsDown(other, root); truth = upperAsTheServerHasIt(a, b); },
         &truth, true},
        {"put directly below the other again", [&] { restack(a, b, Below); }, &b, true},
        {"a third made on top", [&] { c = create(); }, &c, false},
        {"the third put at the bottom", [&] { XLowerWindow(other, c); }, &b, true},
        {"the third raised again", [&] { XRaiseWindow(other, c); }, &c, true},
        {"the third destroyed", [&] { XDestroyWindow(other, c); }, &b, true},
        {"raised by this process", [&] { ASSERT_TRUE(plat::setForegroundWindow(a)); }, &a, true},
    };
    for (auto& step : steps) {
        step.change();
        XSync(other, False);
        Window found = plat::kNoWindow;
        auto requests = kwtest::requestsDuring(counted, [&] { found = upper(); });
        EXPECT_EQ(found, *step.expected) << step.what;
        if (step.free) {
            EXPECT_EQ(requests, std::vector<int>{}) << step.what;
        }
    }
    // enumWindows tells the same order.
    auto all = plat::enumWindows();
    auto at = [&](::Window w) { return std::find(all.begin(), all.end(), w) - all.begin(); };
    EXPECT_LT(at(a), at(b));
    plat::destroyWindow(counted);
    XDestroyWindow(other, a);
    XDestroyWindow(other, b);
    XDestroyWindow(other, unlike);
    XCloseDisplay(other);
}

TEST_F(WindowTest, PostedMessagesReachTheOtherProcessInOrderWithTheirParameters) {
    Program& host = keep(startHost("keyROUTERCls", "keyWarden"));
    Window w = plat::findWindow(u"keyROUTERCls", u"keyWarden");
    // The id found from this process is the same one the host printed for its window; X window ids
    // are valid across connections.
    ASSERT_EQ(w, host.window);

    ASSERT_TRUE(plat::postMessage(w, 1050, 0, 0));
    ASSERT_TRUE(plat::postMessage(w, plat::WM_HOTKEY, 0xC4, 0x00C40000));
    // Both values have the top bit set, so a parameter that was cut short or sign-extended on the
    // way would print differently. The host must show 4294967295 and 2147483649.
    ASSERT_TRUE(plat::postMessage(w, plat::WM_USER + 5, 0xFFFFFFFFu, 0x80000001u));
    // Across processes sendMessage is a post and yields 0.
    EXPECT_EQ(plat::sendMessage(w, 1052, 7, 9), 0);
    for (const auto& line : {hostLine(1050, 0, 0), hostLine(786, 0xC4, 0x00C40000),
                             hostLine(1029, 0xFFFFFFFFu, 0x80000001u), hostLine(1052, 7, 9)})
        EXPECT_FALSE(kwtest::readLineContaining(host.child, line, 5000).empty()) << line;

    // A close request reaches the procedure, which keeps the window.
    ASSERT_TRUE(plat::postMessage(w, plat::WM_CLOSE, 0, 0));
    EXPECT_FALSE(kwtest::readLineContaining(host.child, hostLine(16, 0, 0), 5000).empty());
    // The extra message after the close shows that the host's loop still runs, not merely that the
    // window has not vanished yet.
    ASSERT_TRUE(plat::postMessage(w, 1051, 0, 0));
    EXPECT_FALSE(kwtest::readLineContaining(host.child, hostLine(1051, 0, 0), 5000).empty());
    EXPECT_TRUE(plat::isWindow(w));
}

TEST_F(WindowTest, MessagesPostedBeforeTheLoopRunsWaitForItInOrder) {
    // The host announces its window and then holds back its loop for 700 ms, so the posts below
    // arrive while nobody is fetching messages.
    Program& host = keep(startHost("kwLateCls", "late", {"--delay", "700"}));
    for (std::uint32_t i = 0; i < 20; ++i)
        ASSERT_TRUE(plat::postMessage(host.window, plat::WM_USER + i, i, 100 + i));
    for (std::uint32_t i = 0; i < 20; ++i) {
        // Takes whichever message line comes next instead of searching for the expected one, so a
        // lost, doubled or swapped message fails the comparison. For i = 3 the line must begin
        // with "msg 1027 3 103 "; rfind with position 0 tests for exactly that beginning.
        std::string line = kwtest::readLineContaining(host.child, "msg ", 5000);
        EXPECT_EQ(line.rfind(hostLine(plat::WM_USER + i, i, 100 + i), 0), 0u) << line;
    }
}

TEST_F(WindowTest, DefaultCloseDestroysTheWindowAndEndsTheLoopWithItsExitCode) {
    // The two switches let the close go through to destruction and set the code the process ends
    // with. The lines looked for are 16, WM_CLOSE, and then 2, WM_DESTROY.
    Program& host = keep(startHost("kwCloseCls", "closing", {"--close-destroys", "--exit", "7"}));
    ASSERT_TRUE(plat::postMessage(host.window, plat::WM_CLOSE, 0, 0));
    EXPECT_FALSE(kwtest::readLineContaining(host.child, hostLine(16, 0, 0), 5000).empty());
    EXPECT_FALSE(kwtest::readLineContaining(host.child, hostLine(2, 0, 0), 5000).empty());
    EXPECT_EQ(kwtest::waitExit(host.child, 5000), 7);
    // The id now names nothing, so the query, the post and the search must each report that
    // instead of acting on a stale window.
    EXPECT_FALSE(plat::isWindow(host.window));
    EXPECT_FALSE(plat::postMessage(host.window, plat::WM_USER, 0, 0));
    EXPECT_EQ(plat::findWindow(u"kwCloseCls", u"closing"), plat::kNoWindow);
}

// ---- foreign X windows -----------------------------------------------------------------------

TEST_F(WindowTest, ForeignWindowsGetKeyEventsAndCloseRequestsAndNothingElse) {
    Program& probe = keep(startProbe("foreign", 100, 100, 0, 0));
    // WM_KEYDOWN and WM_KEYUP each make one half of a key stroke, so the press is awaited before
    // the release is posted.
    ASSERT_TRUE(plat::postMessage(probe.window, plat::WM_KEYDOWN, 0x26, 0));  // Up
    EXPECT_FALSE(kwtest::readLineContaining(probe.child, "key press Up ", 5000).empty());
    ASSERT_TRUE(plat::postMessage(probe.window, plat::WM_KEYUP, 0x26, 0));
    EXPECT_FALSE(kwtest::readLineContaining(probe.child, "key release Up ", 5000).empty());
    // A passed-through hot key carries its key code: a whole key stroke.
    ASSERT_TRUE(plat::postMessage(probe.window, plat::WM_HOTKEY, 0x0D, 0x000D0000));
    EXPECT_FALSE(kwtest::readLineContaining(probe.child, "key press Return ", 5000).empty());
    EXPECT_FALSE(kwtest::readLineContaining(probe.child, "key release Return ", 5000).empty());

    // The service messages mean nothing to it; close ends the probe.
    ASSERT_TRUE(plat::postMessage(probe.window, 1050, 0, 0));
    ASSERT_TRUE(plat::postMessage(probe.window, plat::WM_CLOSE, 0, 0));
    EXPECT_FALSE(kwtest::readLineContaining(probe.child, "close", 5000).empty());
    // The probe has to be gone before the last post, which is expected to fail because its window
    // no longer exists.
    EXPECT_EQ(kwtest::waitExit(probe.child, 5000), 0);
    // Its stdout is closed now; a "message" line would have come before "close".
    EXPECT_FALSE(plat::postMessage(probe.window, plat::WM_CLOSE, 0, 0));
}

TEST_F(WindowTest, ServiceMessagesAreNotPassedToForeignWindows) {
    Program& probe = keep(startProbe("foreign", 100, 100, 0, 0));
    ASSERT_TRUE(plat::postMessage(probe.window, 1050, 1, 2));
    // The close is posted second and ends the probe. Had message 1050 been passed on, its line
    // would have been printed before that, within the output searched below.
    ASSERT_TRUE(plat::postMessage(probe.window, plat::WM_CLOSE, 0, 0));
    EXPECT_TRUE(kwtest::readLineContaining(probe.child, "message", 3000).empty());
}

// ---- windows and the loop of this process ----------------------------------------------------

TEST_F(WindowTest, OwnWindowsRunCreateSendPostAndDestroyThroughTheProcedure) {
    EXPECT_EQ(plat::createWindow(u"kwUnknownCls", u"", 0, 0, 0, 1, 1, 0), plat::kNoWindow);
    // The first registration of a name succeeds and the second is turned down, even with the same
    // procedure.
    ASSERT_TRUE(plat::registerClass(u"kwRefusingCls", refusingProc));
    EXPECT_FALSE(plat::registerClass(u"kwRefusingCls", refusingProc));
    EXPECT_EQ(plat::createWindow(u"kwRefusingCls", u"", 0, 0, 0, 1, 1, 0), plat::kNoWindow);
    // A refused creation must leave no window behind that a later search could find.
    EXPECT_EQ(plat::findWindowByClass(u"kwRefusingCls"), plat::kNoWindow);

    Window w = ownWindow(u"own");
    // No loop has run yet, so this entry can only come from createWindow calling the procedure
    // directly.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, plat::WM_CREATE);
    EXPECT_EQ(plat::findWindow(u"kwTestCls", u"own"), w);

    // sendMessage within the process runs the procedure at once and returns its result.
    EXPECT_EQ(plat::sendMessage(w, plat::WM_USER + 99, 1, 2), 4242);
    ASSERT_EQ(received.size(), 2u);

    received.clear();
    for (std::uint32_t i = 0; i < 5; ++i) ASSERT_TRUE(plat::postMessage(w, plat::WM_USER + i, i, 0));
    // The quit is requested after the five posts and must not overtake them: getMessage hands out
    // 1024 to 1028 first.
    plat::postQuitMessage(3);
    plat::Message msg;
    std::vector<std::uint32_t> order;
    // getMessage returns false on WM_QUIT but still fills in msg, which is why the message and its
    // exit code can be read after the loop.
    while (plat::getMessage(msg)) {
        order.push_back(msg.message);
        plat::dispatchMessage(msg);
    }
    EXPECT_EQ(msg.message, plat::WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{1024, 1025, 1026, 1027, 1028}));
    // WM_QUIT ends the loop before dispatchMessage, so the procedure has seen just the five posted
    // messages.
    EXPECT_EQ(received.size(), 5u);

    // A close through the loop takes default processing: WM_DESTROY, then the window is gone.
    received.clear();
    ASSERT_TRUE(plat::postMessage(w, plat::WM_CLOSE, 0, 0));
    // One posted message leads to two records: the procedure notes WM_CLOSE, and default
    // processing then destroys the window, which brings WM_DESTROY.
    ASSERT_TRUE(pumpUntil([] { return received.size() >= 2; }, 5000));
    EXPECT_EQ(received[0].message, plat::WM_CLOSE);
    EXPECT_EQ(received[1].message, plat::WM_DESTROY);
    EXPECT_FALSE(plat::isWindow(w));
    EXPECT_FALSE(plat::destroyWindow(w));
    EXPECT_EQ(plat::sendMessage(w, plat::WM_USER, 0, 0), 0);
}

TEST_F(WindowTest, TimersFireWithTheirIdsAtTheirPeriodUntilKilled) {
    Window w = ownWindow(u"timers");
    EXPECT_EQ(plat::setTimer(w, 1055, 50), 1055u);
    EXPECT_EQ(plat::setTimer(w, 1056, 200), 1056u);
    EXPECT_EQ(plat::setTimer(0x7FFFFFF0u, 1, 50), 0u);  // not a window of this process
    // The wait until the earliest timer is due. It can't exceed 50, the shorter of the two
    // periods, and it isn't negative, since -1 means that no timer is set.
    int next = plat::nextTimerMs();
    EXPECT_GE(next, 0);
    EXPECT_LE(next, 50);

    std::map<std::uint32_t, int> count;
    auto begin = std::chrono::steady_clock::now();
    plat::Message msg;
    while (std::chrono::steady_clock::now() - begin < std::chrono::milliseconds(1000)) {
        // getMessage blocks until something is due; the running timers are what bring this loop
        // back to its time check. The ticks are counted as they are fetched and never dispatched.
        ASSERT_TRUE(plat::getMessage(msg));
        if (msg.message == plat::WM_TIMER && msg.window == w) ++count[msg.wParam];
    }
    // 20 and 5 periods; a loaded machine may lose ticks but must never add any.
    EXPECT_GE(count[1055], 8);
    EXPECT_LE(count[1055], 20);
    EXPECT_GE(count[1056], 2);
    EXPECT_LE(count[1056], 5);
    // Indexing the map above creates both keys in any case, so a size of 2 says that no tick with
    // a third id arrived.
    EXPECT_EQ(count.size(), 2u);

    EXPECT_TRUE(plat::killTimer(w, 1055));
    // The first call removed the timer, so there is nothing left to kill.
    EXPECT_FALSE(plat::killTimer(w, 1055));
    count.clear();
    begin = std::chrono::steady_clock::now();
    // 450 ms has room for two ticks of timer 1056, at 200 and 400 ms, of which one is required.
    // That timer also keeps getMessage returning now that 1055 is gone.
    while (std::chrono::steady_clock::now() - begin < std::chrono::milliseconds(450)) {
        ASSERT_TRUE(plat::getMessage(msg));
        if (msg.message == plat::WM_TIMER) ++count[msg.wParam];
    }
    EXPECT_EQ(count[1055], 0);
    EXPECT_GE(count[1056], 1);

    // Destroying the window ends its timers.
    plat::destroyWindow(w);
    // -1 stands for no timer at all: 1055 was killed, and 1056 went with its window.
    EXPECT_EQ(plat::nextTimerMs(), -1);
}

TEST_F(WindowTest, AdoptedWindowOfAnotherConnectionReceivesPostedMessages) {
    // Stands in for a toolkit's window: created on a connection of its own.
    ::Display* toolkit = XOpenDisplay(nullptr);
    ASSERT_NE(toolkit, nullptr);
    ::Window tw = XCreateSimpleWindow(toolkit, DefaultRootWindow(toolkit), 0, 0, 60, 60, 0, 0, 0);
    // Xlib buffers requests and hands out the id on the client side. Without the sync, the
    // platform's own connection could ask about the window before the server has created it.
    XSync(toolkit, False);
    Window w = static_cast<Window>(tw);

    // The class and title are given here, as the toolkit's window has set neither; the search
    // below finds it by them. A window can be adopted only once, so the second call yields
    // kNoWindow.
    ASSERT_EQ(plat::adoptWindow(w, u"keyWARDENCls", u"keyWarden", recordingProc), w);
    EXPECT_EQ(plat::adoptWindow(w, u"keyWARDENCls", u"keyWarden", recordingProc), plat::kNoWindow);
    EXPECT_EQ(plat::findWindow(u"keyWARDENCls", u"keyWarden"), w);
    ASSERT_TRUE(plat::postMessage(w, plat::WM_HOTKEY, 0xC4, 0x00C40000));
    ASSERT_TRUE(pumpUntil([] { return !received.empty(); }, 5000));
    EXPECT_EQ(received[0].window, w);
    EXPECT_EQ(received[0].message, plat::WM_HOTKEY);
    EXPECT_EQ(received[0].wParam, 0xC4u);
    EXPECT_EQ(received[0].lParam, 0x00C40000u);
    // The window came in over a second connection, yet it still counts as belonging to this
    // process.
    EXPECT_EQ(plat::getWindowThreadProcessId(w), static_cast<std::uint32_t>(getpid()));

    EXPECT_TRUE(plat::destroyWindow(w));
    EXPECT_TRUE(plat::isWindow(w));  // the toolkit's window stays the toolkit's
    XCloseDisplay(toolkit);
}

// ---- foreground, stacking, geometry, style, ownership -------------------------------------------

TEST_F(WindowTest, ForegroundFocusAndStackingFollowTheWindows) {
    Program& lower = keep(startProbe("lower", 100, 80, 10, 20));
    // The first probe must be in front before the second starts; otherwise either could be mapped
    // last, and the order tested below would be left to chance.
    ASSERT_TRUE(kwtest::waitFor([&] { return plat::getForegroundWindow() == lower.window; }, 5000));
    Program& upper = keep(startProbe("upper", 50, 50, 100, 100));
    ASSERT_TRUE(kwtest::waitFor([&] { return plat::getForegroundWindow() == upper.window; }, 5000));

    // Index of the window in the list from top to bottom, or -1 when it isn't listed. A smaller
    // number means nearer to the front.
    auto position = [](Window w) {
        auto all = plat::enumWindows();
        auto it = std::find(all.begin(), all.end(), w);
        return it == all.end() ? -1 : static_cast<int>(it - all.begin());
    };
    EXPECT_GE(position(lower.window), 0);
    EXPECT_LT(position(upper.window), position(lower.window));
    // GW_HWNDNEXT steps down the stack and GW_HWNDPREV steps up, so the two calls must undo each
    // other.
    EXPECT_EQ(plat::getWindow(upper.window, plat::GW_HWNDNEXT), lower.window);
    EXPECT_EQ(plat::getWindow(lower.window, plat::GW_HWNDPREV), upper.window);

    // Bringing a window to the front does two things, checked separately: it moves the focus and
    // it raises the window above the other.
    ASSERT_TRUE(plat::setForegroundWindow(lower.window));
    EXPECT_EQ(plat::getForegroundWindow(), lower.window);
    EXPECT_LT(position(lower.window), position(upper.window));
    EXPECT_EQ(plat::getWindow(lower.window, plat::GW_HWNDNEXT), upper.window);
    EXPECT_EQ(plat::getWindow(upper.window, plat::GW_HWNDPREV), lower.window);
    EXPECT_FALSE(kwtest::readLineContaining(lower.child, "focus in", 5000).empty());

    ASSERT_TRUE(plat::setFocus(upper.window));
    EXPECT_EQ(plat::getForegroundWindow(), upper.window);
    EXPECT_FALSE(plat::setForegroundWindow(0x7FFFFFF0u));
    // Focus on the root: no foreground window.
    ::Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    // The second connection serves only to name the root window, whose id is the same for every
    // client of the screen.
    ASSERT_TRUE(plat::setFocus(static_cast<Window>(DefaultRootWindow(other))));
    EXPECT_EQ(plat::getForegroundWindow(), plat::kNoWindow);
    XCloseDisplay(other);
}

TEST_F(WindowTest, GeometryStyleAndOwnershipOfAForeignWindow) {
    Program& probe = keep(startProbe("probe window", 100, 80, 10, 20));
    Window w = probe.window;
    plat::Rect r;
    ASSERT_TRUE(plat::getWindowRect(w, r));
    // Right and bottom are position plus size: 10 + 100 = 110 and 20 + 80 = 100.
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
              (std::vector<int>{10, 20, 110, 100}));
    // A negative top is allowed and must not be clamped to the screen: -26 + 320 gives a bottom of
    // 294.
    ASSERT_TRUE(plat::moveWindow(w, 0, -26, 240, 320, true));
    ASSERT_TRUE(kwtest::waitFor([&] { return plat::getWindowRect(w, r) && r.top == -26; }, 3000));
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
              (std::vector<int>{0, -26, 240, 294}));

    // Compared as a whole, not masked, so a border or popup bit on a plain mapped window would
    // fail too.
    EXPECT_EQ(plat::getWindowLong(w, plat::GWL_STYLE), plat::WS_VISIBLE);
    ASSERT_TRUE(plat::showWindow(w, plat::SW_HIDE));
    EXPECT_EQ(plat::getWindowLong(w, plat::GWL_STYLE) & plat::WS_VISIBLE, 0u);
    ASSERT_TRUE(plat::showWindow(w, plat::SW_SHOW));
    EXPECT_EQ(plat::getWindowLong(w, plat::GWL_STYLE), plat::WS_VISIBLE);

    EXPECT_EQ(plat::getClassName(w), u"kwProbeCls");
    // The second argument limits the length, so four characters remain.
    EXPECT_EQ(plat::getClassName(w, 4), u"kwPr");
    EXPECT_EQ(plat::getWindowText(w), u"probe window");
    EXPECT_EQ(plat::getParent(w), plat::kNoWindow);
    std::uint32_t pid = plat::getWindowThreadProcessId(w);
    EXPECT_EQ(pid, static_cast<std::uint32_t>(probe.child.pid));
    char real[PATH_MAX];
    // The expected path is resolved first, because the system reports a running program by its
    // real path, without symbolic links or relative parts.
    ASSERT_NE(realpath(kwtest::binPath("kwprobe").c_str(), real), nullptr);
    std::string expected = real;
    EXPECT_EQ(plat::getModuleFileName(pid), std::u16string(expected.begin(), expected.end()));

    EXPECT_EQ(plat::getSystemMetrics(plat::SM_CXSCREEN), 240);
    EXPECT_EQ(plat::getSystemMetrics(plat::SM_CYSCREEN), 320);

    // Once the window is gone every query fails cleanly.
    kwtest::stop(probe.child);
    // The server destroys a client's windows when its connection closes, which this process can
    // only observe by polling.
    ASSERT_TRUE(kwtest::waitFor([&] { return !plat::isWindow(w); }, 5000));
    EXPECT_FALSE(plat::getWindowRect(w, r));
    EXPECT_FALSE(plat::moveWindow(w, 0, 0, 10, 10, true));
    EXPECT_FALSE(plat::showWindow(w, plat::SW_SHOW));
    EXPECT_EQ(plat::getWindowLong(w, plat::GWL_STYLE), 0u);
    EXPECT_EQ(plat::getClassName(w), u"");
    EXPECT_EQ(plat::getWindowText(w), u"");
    EXPECT_EQ(plat::getWindowThreadProcessId(w), 0u);
    // 0 is also what the process query returns for a vanished window, so feeding one answer into
    // the other gives an empty name.
    EXPECT_EQ(plat::getModuleFileName(0), u"");
}

TEST_F(WindowTest, StyleRectAndTitleOfPlainXWindows) {
    ::Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    ::Window root = DefaultRootWindow(other);
    ::Window bordered = XCreateSimpleWindow(other, root, 20, 30, 100, 50, 2, 0, 0);
    // The byte 0xE9 is é in Latin-1 and has to come back as U+00E9 below.
    XStoreName(other, bordered, "Caf\xe9");  // Latin-1 WM_NAME only, no WM_CLASS
    // Only this window is mapped. The menu and the dialog stay hidden, which is why WS_POPUP is
    // expected for them without WS_VISIBLE.
    XMapWindow(other, bordered);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    ::Window menu = XCreateWindow(other, root, 0, 0, 10, 10, 0, CopyFromParent, InputOutput,
                                  CopyFromParent, CWOverrideRedirect, &attrs);
    ::Window dialog = XCreateSimpleWindow(other, root, 0, 0, 10, 10, 0, 0, 0);
    // A transient window counts as a popup, just like one with override_redirect set.
    XSetTransientForHint(other, dialog, bordered);
    ::Window inputOnly = XCreateWindow(other, root, 0, 0, 10, 10, 0, 0, InputOnly,
                                       CopyFromParent, 0, &attrs);
    // The platform layer asks over a connection of its own, so the buffered requests must have
    // reached the server first.
    XSync(other, False);

    EXPECT_EQ(plat::getWindowLong(static_cast<Window>(bordered), plat::GWL_STYLE),
              plat::WS_VISIBLE | plat::WS_BORDER);
    EXPECT_EQ(plat::getWindowLong(static_cast<Window>(menu), plat::GWL_STYLE), plat::WS_POPUP);
    EXPECT_EQ(plat::getWindowLong(static_cast<Window>(dialog), plat::GWL_STYLE), plat::WS_POPUP);
    plat::Rect r;
    ASSERT_TRUE(plat::getWindowRect(static_cast<Window>(bordered), r));
    // The rectangle includes the border of 2 on both sides: 20 + 100 + 4 = 124 and 30 + 50 + 4 =
    // 84.
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
              (std::vector<int>{20, 30, 124, 84}));
    // The size passed in is the outer one as well. The border comes out of the 60 by 40, so the
    // rectangle read back matches what was asked for.
    ASSERT_TRUE(plat::moveWindow(static_cast<Window>(bordered), 0, 0, 60, 40, true));
    ASSERT_TRUE(plat::getWindowRect(static_cast<Window>(bordered), r));
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
              (std::vector<int>{0, 0, 60, 40}));
    EXPECT_EQ(plat::getWindowText(static_cast<Window>(bordered)), u"Caf\u00e9");
    EXPECT_EQ(plat::getClassName(static_cast<Window>(bordered)), u"");

    auto all = plat::enumWindows();
    // Hidden windows are listed too, as the menu was never mapped; input-only windows are left
    // out.
    EXPECT_NE(std::find(all.begin(), all.end(), static_cast<Window>(menu)), all.end());
    EXPECT_EQ(std::find(all.begin(), all.end(), static_cast<Window>(inputOnly)), all.end());
    XCloseDisplay(other);
}

TEST_F(WindowTest, ChildWindowsTitlesAndHiddenWindows) {
    Window top = ownWindow(u"parent", plat::WS_VISIBLE, 0, 5, 5, 100, 100);
    Window first = ownWindow(u"first", plat::WS_CHILD | plat::WS_VISIBLE, top, 10, 10, 20, 20);
    Window second = ownWindow(u"second", plat::WS_CHILD, top, 0, 0, 20, 20);
    Window hidden = ownWindow(u"hidden");

    EXPECT_EQ(plat::getParent(first), top);
    EXPECT_EQ(plat::getWindowLong(first, plat::GWL_STYLE), plat::WS_CHILD | plat::WS_VISIBLE);
    EXPECT_EQ(plat::getWindowLong(second, plat::GWL_STYLE), plat::WS_CHILD);
    EXPECT_EQ(plat::getWindowLong(hidden, plat::GWL_STYLE), 0u);
    // The child created last lies on top, so it is the first one GW_CHILD returns, and the steps
    // down then lead to the older one.
    EXPECT_EQ(plat::getWindow(top, plat::GW_CHILD), second);
    EXPECT_EQ(plat::getWindow(second, plat::GW_HWNDNEXT), first);
    EXPECT_EQ(plat::getWindow(first, plat::GW_HWNDNEXT), plat::kNoWindow);
    EXPECT_EQ(plat::getWindow(first, plat::GW_HWNDPREV), second);
    plat::Rect r;
    ASSERT_TRUE(plat::getWindowRect(first, r));
    // A child is placed relative to its parent but reported in screen coordinates: 5 + 10 = 15,
    // and 15 + 20 = 35.
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
              (std::vector<int>{15, 15, 35, 35}));
    // Children are not top-level windows.
    EXPECT_EQ(plat::findWindow(u"kwTestCls", u"first"), plat::kNoWindow);

    // Titles survive the round trip through X in full, not only in Latin-1.
    std::u16string title = u"Übersicht \u263A \U0001F600";
    // The last character takes two UTF-16 units, which the length limit counts singly. The title
    // has 14 units; a limit of 13 would split the pair, so 12 come back.
    ASSERT_TRUE(plat::setWindowText(hidden, title));
    EXPECT_EQ(plat::getWindowText(hidden), title);
    EXPECT_EQ(plat::findWindow(u"kwTestCls", title), hidden);
    // A cut never leaves half a surrogate pair.
    EXPECT_EQ(plat::getWindowText(hidden, title.size() - 1), title.substr(0, title.size() - 2));

    received.clear();
    // Destruction runs the procedure before it returns: the parent first, then the children in the
    // order they were created, not in stacking order.
    ASSERT_TRUE(plat::destroyWindow(top));
    std::vector<std::pair<Window, std::uint32_t>> destroyed;
    for (const auto& m : received) destroyed.emplace_back(m.window, m.message);
    EXPECT_EQ(destroyed, (std::vector<std::pair<Window, std::uint32_t>>{
                             {top, plat::WM_DESTROY}, {first, plat::WM_DESTROY},
                             {second, plat::WM_DESTROY}}));
    EXPECT_FALSE(plat::isWindow(first));
    // This window has no parent, so destroying the other top-level window did not touch it.
    plat::destroyWindow(hidden);
}

TEST_F(WindowTest, FullScreenHidesAndShowsTheShellTaskBar) {
    Window app = ownWindow(u"app", plat::WS_VISIBLE);
    // There is no task bar yet, so there is nothing to hide and the call reports false.
    EXPECT_FALSE(plat::shFullScreen(app, plat::SHFS_HIDETASKBAR | plat::SHFS_HIDESIPBUTTON));
    ASSERT_TRUE(plat::registerClass(u"HHTaskBar", recordingProc));
    // The class alone doesn't make a task bar; the title must be empty. This window never counts
    // as one and stays visible throughout.
    Window titled = plat::createWindow(u"HHTaskBar", u"not the bar", plat::WS_VISIBLE, 0, 0,
                                       240, 26, 0);
    EXPECT_FALSE(plat::shFullScreen(app, plat::SHFS_HIDETASKBAR));
    Window bar = plat::createWindow(u"HHTaskBar", u"", plat::WS_VISIBLE, 0, 0, 240, 26, 0);

    // The bar is hidden, not destroyed, so the opposite flags can show the same window again
    // below.
    ASSERT_TRUE(plat::shFullScreen(app, plat::SHFS_HIDETASKBAR | plat::SHFS_HIDESIPBUTTON));
    EXPECT_EQ(plat::getWindowLong(bar, plat::GWL_STYLE) & plat::WS_VISIBLE, 0u);
    EXPECT_NE(plat::getWindowLong(titled, plat::GWL_STYLE) & plat::WS_VISIBLE, 0u);
    ASSERT_TRUE(plat::shFullScreen(app, plat::SHFS_SHOWTASKBAR | plat::SHFS_SHOWSIPBUTTON));
    EXPECT_NE(plat::getWindowLong(bar, plat::GWL_STYLE) & plat::WS_VISIBLE, 0u);
}

// ---- without a display -----------------------------------------------------------------------------

TEST_F(WindowTest, WithoutADisplayEveryOperationFailsCleanly) {
    std::string saved = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    // The child inherits the environment when it is spawned, so the changed display is needed only
    // for that moment. It is put back at once because this process and later children still need
    // the real one.
    setenv("DISPLAY", ":59999", 1);
    kwtest::Child child = kwtest::spawn(kwtest::binPath("kwwinhost"), {"--no-display-check"}, true);
    setenv("DISPLAY", saved.c_str(), 1);
    int code = kwtest::waitExit(child, 10000);
    EXPECT_TRUE(kwtest::readLineContaining(child, "SUCCEEDED", 1000).empty());
    // The code is checked as well as the output, since a host that crashed early would print no
    // SUCCEEDED line either.
    EXPECT_EQ(code, 0);
}

}  // namespace
