// The window operations on a desktop with a real window manager (openbox) that frames every
// window and owns focus, stacking and full screen: the foreground program, bringing to the
// front, the application switch, closing, full screen, and <Today Screen> / <Start Menu>
// without the device shell. Actions run through kwaction as keyRouter runs them, and the
// Start menu's popup is also opened and closed by buttons pressed through the X server.
#include "action_fixture.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <climits>
#include <cstdlib>
#include <functional>

#include "plat/desktop.h"
#include "plat/messages.h"
#include "plat/text.h"
#include "plat/window.h"
#include "support/desktop_fixtures.h"
#include "support/request_count.h"
#include "support/stacking.h"
#include "support/window_manager.h"

namespace {

using kwtest::Helper;

// The probe profile's assignments: button 1 press / double click / hold; the default
// profile's: button 2 press / double click (while the desktop shows no program is in front).
const std::map<int, std::string> kAssignments{{0, "M2"}, {1, "M4"}, {2, "M3"}};
const std::map<int, std::string> kDefaults{{3, "A1"}, {4, "M1"}};

class WindowManagerTest : public kwtest::RouterTest {
protected:
    static void SetUpTestSuite() {
        kwtest::sharedXServer();
        wm = kwtest::startWindowManager();
    }
    static void TearDownTestSuite() { kwtest::stopWindowManager(wm); }

    void SetUp() override {
        RouterTest::SetUp();
        if (HasFatalFailure()) return;
        writeProbeProfile(0, kAssignments);
        writeProfile("default", kwtest::profileBytes(0, kDefaults));
    }

    void act(const std::vector<std::string>& steps) {
        kwtest::Child c = kwtest::spawn(kwtest::binPath("kwaction"), steps, true);
        kwtest::Lines lines{&c};
        EXPECT_FALSE(lines.await("done", 30000).empty()) << "kwaction did not finish";
        EXPECT_EQ(kwtest::waitExit(c, 5000), 0);
    }

    std::vector<unsigned long> rootList(const char* property) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> out;
        XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, property, False), 0,
                           1024, False, AnyPropertyType, &type, &format, &count, &after, &data);
        if (data && format == 32)
            for (unsigned long i = 0; i < count; ++i)
                out.push_back(reinterpret_cast<unsigned long*>(data)[i]);
        if (data) XFree(data);
        return out;
    }
    // The window manager's stacking order, top first.
    std::vector<unsigned long> stacking() {
        auto list = rootList("_NET_CLIENT_LIST_STACKING");
        return {list.rbegin(), list.rend()};
    }
    bool active(plat::Window w) {
        auto list = rootList("_NET_ACTIVE_WINDOW");
        return !list.empty() && list[0] == w;
    }
    bool onTop(plat::Window w) {
        auto list = stacking();
        return !list.empty() && list[0] == w;
    }
    plat::Window window(const Helper& h) { return std::stoul(h.window); }
    // A key pressed and held as a finger holds a button: keyRouter looks at it while it is down.
    static void pressKey(const char* key) {
        kwtest::Child c = kwtest::spawn("/usr/bin/xdotool", {"keydown", key, "sleep", "0.15", "keyup", key});
        ASSERT_EQ(kwtest::waitExit(c, 10000), 0);
    }

    static kwtest::WindowManager wm;
};

kwtest::WindowManager WindowManagerTest::wm;

TEST_F(WindowManagerTest, ForegroundIsTheFramedClientWithItsProgramAndStackingIsTheManagers) {
    Helper& first = helper("kwprobe", {"First", "kwProbe", "100", "80", "10", "40"});
    Helper& second = helper("kwprobe", {"Second", "kwProbe", "120", "90", "20", "60"});
    plat::Window a = window(first), b = window(second);
    ASSERT_TRUE(kwtest::waitFor([&] { return plat::getForegroundWindow() == b; }, 5000));

    // The client is inside a frame, yet it is the top-level window the system sees.
    ::Window rootWin = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(dpy, b, &rootWin, &parent, &children, &count);
    if (children) XFree(children);
    EXPECT_NE(parent, DefaultRootWindow(dpy)) << "openbox did not frame the probe";
    EXPECT_EQ(plat::getParent(b), plat::kNoWindow);
    EXPECT_EQ(plat::getWindowThreadProcessId(b), static_cast<std::uint32_t>(second.child.pid));
    std::string path = kwtest::probePath();
    EXPECT_EQ(plat::getModuleFileName(plat::getWindowThreadProcessId(b)),
              std::u16string(path.begin(), path.end()));
    EXPECT_EQ(plat::findWindow(u"kwProbe", u"First"), a);
    EXPECT_EQ(plat::getClassName(b), u"kwProbe");
    plat::Rect r;
    ASSERT_TRUE(plat::getWindowRect(b, r));
    EXPECT_EQ(r.right - r.left, 120);
    EXPECT_EQ(r.bottom - r.top, 90);

    // enumWindows lists the clients, not their frames, in the manager's order.
    auto all = plat::enumWindows();
    std::vector<unsigned long> clients;
    for (plat::Window w : all)
        if (w == a || w == b) clients.push_back(w);
    EXPECT_EQ(clients, stacking());
    EXPECT_EQ(plat::getWindow(b, plat::GW_HWNDNEXT), a);

    // A program that does not name its process is still known by the server.
    ::Window plain = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 60, 40, 0, 0, 0);
    XClassHint hint{const_cast<char*>("plain"), const_cast<char*>("Plain")};
    XSetClassHint(dpy, plain, &hint);
    XMapWindow(dpy, plain);
    XSync(dpy, False);
    ASSERT_TRUE(kwtest::waitFor([&] { return plat::findWindow(u"Plain", u"") == plain; }, 5000));
    EXPECT_EQ(plat::getWindowThreadProcessId(plain), static_cast<std::uint32_t>(getpid()));
    XDestroyWindow(dpy, plain);
    XSync(dpy, False);
    EXPECT_EQ(plat::getWindowThreadProcessId(plain), 0u);

    // The profile of the foreground program is chosen by its path.
    kwtest::Child c = kwtest::spawn(kwtest::binPath("kwaction"), {}, true);
    kwtest::Lines lines{&c};
    EXPECT_EQ(lines.await("foreground ", 10000), "foreground " + second.window + " probe");
    kwtest::waitExit(c, 5000);
}

// What searches keep of a framed window is made stale by the events of each change: the
// first search after a change, by its program or by the window manager, sees it.
TEST_F(WindowManagerTest, SearchesSeeAManagedWindowChangeAtOnce) {
    ::Window top = DefaultRootWindow(dpy);
    ::Window w = 0;
    auto parentIsRoot = [&](::Window of) {
        ::Window r = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(dpy, of, &r, &parent, &children, &count);
        if (children) XFree(children);
        return parent == top;
    };
    auto framed = [&](::Window of) {
        auto list = stacking();
        return !parentIsRoot(of) && std::find(list.begin(), list.end(), of) != list.end();
    };
    auto setClass = [&](::Window of, const char* cls) {
        XClassHint hint{const_cast<char*>(cls), const_cast<char*>(cls)};
        XSetClassHint(dpy, of, &hint);
    };
    // A window the manager lists already, so that a search knows a list that lacks w.
    ::Window first = XCreateSimpleWindow(dpy, top, 0, 0, 60, 40, 0, 0, 0);
    setClass(first, "kwFirst");
    XMapWindow(dpy, first);
    XSync(dpy, False);
    ASSERT_TRUE(kwtest::waitFor([&] { return framed(first); }, 5000));
    EXPECT_EQ(plat::findWindow(u"kwFirst", u""), static_cast<plat::Window>(first));
    struct Step {
        const char* what;
        std::function<void()> change;
        std::function<bool()> managerDone;  // null: nothing to wait for
        std::u16string cls, title;
        bool found;
    } steps[] = {
        {"mapped and framed",
         [&] {
             w = XCreateSimpleWindow(dpy, top, 0, 0, 60, 40, 0, 0, 0);
             setClass(w, "kwManaged");
             XStoreName(dpy, w, "one");
             XMapWindow(dpy, w);
         },
         // Framed first: between its reparenting and its list the manager shows neither.
         [&] { return framed(w); }, u"kwManaged", u"one", true},
        {"class renamed", [&] { setClass(w, "kwRenamed"); }, nullptr, u"kwManaged", u"one", false},
        {"found by its new class", [] {}, nullptr, u"kwRenamed", u"one", true},
        {"retitled", [&] { XStoreName(dpy, w, "two"); }, nullptr, u"kwRenamed", u"two", true},
        {"withdrawn", [&] { XWithdrawWindow(dpy, w, DefaultScreen(dpy)); },
         [&] { return parentIsRoot(w); }, u"kwRenamed", u"two", true},
        {"framed again", [&] { XMapWindow(dpy, w); }, [&] { return framed(w); }, u"kwRenamed",
         u"two", true},
        {"destroyed", [&] { XDestroyWindow(dpy, w); }, nullptr, u"kwRenamed", u"two", false},
    };
    for (auto& step : steps) {
        step.change();
        XSync(dpy, False);
        if (step.managerDone) {
            ASSERT_TRUE(kwtest::waitFor(step.managerDone, 5000)) << step.what;
        }
        EXPECT_EQ(plat::findWindow(step.cls, step.title),
                  step.found ? static_cast<plat::Window>(w) : plat::kNoWindow)
            << step.what;
    }
    XDestroyWindow(dpy, first);
    XSync(dpy, False);
}

// The search follows the stacking order from the root's events under a window manager too:
// windows it leaves alone (override-redirect) restacked by their program are found in their
// new place with no request, and managed ones raised or lowered through the manager by the
// first search after it restacked their frames. Two windows of one class and title each:
// findWindow gives the upper.
TEST_F(WindowManagerTest, SearchesFollowTheStackingOfUnmanagedWindowsAndFrames) {
    auto create = [&](const char* cls, bool managed) {
        ::Window w = kwtest::makeStackedWindow(dpy, cls, !managed);
        XSync(dpy, False);
        return w;
    };
    auto restack = [&](::Window w, ::Window sibling, int mode) {
        kwtest::restackWindow(dpy, w, sibling, mode);
    };
    plat::registerClass(u"kwCountedCls", plat::defWindowProc);
    plat::Window counted = plat::createWindow(u"kwCountedCls", u"counted", 0, 0, 0, 10, 10, 0);
    ASSERT_NE(counted, plat::kNoWindow);  // names this process's connection
    plat::connectionFd();  // a loop reads it, as keyRouter's does

    auto upperLoose = [] { return plat::findWindow(u"kwLoose", u"same"); };
    ::Window a = create("kwLoose", false);
    EXPECT_EQ(upperLoose(), a);
    ::Window b = create("kwLoose", false);
    EXPECT_EQ(upperLoose(), b);
    EXPECT_EQ(upperLoose(), b);
    struct Step {
        const char* what;
        std::function<void()> change;
        const ::Window* expected;
    } loose[] = {
        {"raised", [&] { XRaiseWindow(dpy, a); }, &a},
        {"lowered", [&] { XLowerWindow(dpy, a); }, &b},
        {"put directly above the other", [&] { restack(a, b, Above); }, &a},
        {"put directly below the other", [&] { restack(a, b, Below); }, &b},
    };
    for (auto& step : loose) {
        step.change();
        XSync(dpy, False);
        plat::Window found = plat::kNoWindow;
        auto requests = kwtest::requestsDuring(counted, [&] { found = upperLoose(); });
        EXPECT_EQ(found, *step.expected) << step.what;
        EXPECT_EQ(requests, std::vector<int>{}) << step.what;
    }
    XDestroyWindow(dpy, a);
    XDestroyWindow(dpy, b);

    // The manager restacks the frames and then its list: the first search after the list
    // changed sees both.
    auto listed = [&](::Window w) {
        auto list = stacking();
        return std::find(list.begin(), list.end(), w) != list.end();
    };
    ::Window c = create("kwFramed", true), d = create("kwFramed", true);
    ASSERT_TRUE(kwtest::waitFor([&] { return listed(c) && listed(d) && onTop(d); }, 5000));
    auto upperFramed = [] { return plat::findWindow(u"kwFramed", u"same"); };
    EXPECT_EQ(upperFramed(), d);
    Step framed[] = {
        {"raised", [&] { XRaiseWindow(dpy, c); }, &c},
        {"lowered", [&] { XLowerWindow(dpy, c); }, &d},
        {"raised again", [&] { XRaiseWindow(dpy, c); }, &c},
    };
    for (auto& step : framed) {
        step.change();
        XSync(dpy, False);
        ASSERT_TRUE(kwtest::waitFor([&] { return onTop(*step.expected); }, 5000)) << step.what;
        EXPECT_EQ(upperFramed(), *step.expected) << step.what;
    }
    XDestroyWindow(dpy, c);
    XDestroyWindow(dpy, d);
    XSync(dpy, False);
    plat::destroyWindow(counted);
}

TEST_F(WindowManagerTest, BringToFrontAndTheSwitchGoThroughTheManager) {
    Helper& first = helper("kwprobe", {"First", "kwProbe", "100", "80", "0", "30"});
    Helper& second = helper("kwprobe", {"Second", "kwProbe", "100", "80", "0", "30"});
    plat::Window a = window(first), b = window(second);
    ASSERT_TRUE(kwtest::waitFor([&] { return active(b) && onTop(b); }, 5000));

    ASSERT_TRUE(plat::setForegroundWindow(a));
    EXPECT_TRUE(kwtest::waitFor([&] { return active(a) && onTop(a); }, 5000));
    EXPECT_FALSE(first.lines.await("focus in", 5000).empty());
    EXPECT_EQ(plat::getForegroundWindow(), a);

    // <Application switch> brings the lowest window forward: the two take turns.
    act({"0xC1", "0"});
    EXPECT_TRUE(kwtest::waitFor([&] { return active(b) && onTop(b); }, 5000)) << "first switch";
    act({"0xC1", "0"});
    EXPECT_TRUE(kwtest::waitFor([&] { return active(a) && onTop(a); }, 5000)) << "second switch";
}

// A desktop's own windows (its desktop, as xfdesktop makes it, and a panel) lie in the
// stacking order too; the switch, pressed on the device's button 1, never stops at them.
TEST_F(WindowManagerTest, SwitchByTheButtonPassesOverTheDesktopsOwnWindows) {
    auto desktopPart = [&](const char* cls, const char* title, const char* type, int height) {
        ::Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 320 - height, 240,
                                         static_cast<unsigned>(height), 0, 0, 0);
        XClassHint hint{const_cast<char*>(cls), const_cast<char*>(cls)};
        XSetClassHint(dpy, w, &hint);
        XStoreName(dpy, w, title);
        Atom kind = XInternAtom(dpy, type, False);
        XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&kind), 1);
        XMapWindow(dpy, w);
        XSync(dpy, False);
        return w;
    };
    ::Window desktop = desktopPart("Xfdesktop", "Desktop", "_NET_WM_WINDOW_TYPE_DESKTOP", 320);
    ::Window panel = desktopPart("Xfce4-panel", "Panel", "_NET_WM_WINDOW_TYPE_DOCK", 20);
    Helper& first = helper("kwprobe", {"First", "kwProbe", "100", "80", "0", "30"});
    Helper& second = helper("kwprobe", {"Second", "kwProbe", "100", "80", "0", "30"});
    plat::Window a = window(first), b = window(second);
    ASSERT_TRUE(kwtest::waitFor([&] { return active(b); }, 5000));
    EXPECT_EQ(plat::getWindowLong(desktop, plat::GWL_EXSTYLE), plat::WS_EX_TOOLWINDOW);
    EXPECT_EQ(plat::getWindowLong(b, plat::GWL_EXSTYLE), 0u);

    startRouter(true);
    auto switches = [&] {
        auto lines = logMessages();
        return std::count(lines.begin(), lines.end(), std::string("action: M2"));
    };
    // Each press brings the lowest application forward: the two take turns. The next press
    // waits for the switch's log line, so that it is never taken for a double click.
    long pressed = 0;
    for (plat::Window expected : {a, b, a}) {
        key("XF86Launch1", true);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        key("XF86Launch1", false);
        ++pressed;
        EXPECT_TRUE(kwtest::waitFor([&] { return switches() == pressed; }, 5000))
            << ::testing::PrintToString(logMessages());
        EXPECT_TRUE(kwtest::waitFor([&] { return active(expected); }, 5000))
            << "active: " << ::testing::PrintToString(rootList("_NET_ACTIVE_WINDOW"));
    }
    XDestroyWindow(dpy, panel);
    XDestroyWindow(dpy, desktop);
    XSync(dpy, False);
}

TEST_F(WindowManagerTest, CloseAsksTheForegroundWindowOnly) {
    Helper& first = helper("kwprobe", {"First", "kwProbe", "100", "80", "0", "30"});
    Helper& second = helper("kwprobe", {"Second", "kwProbe", "100", "80", "0", "30"});
    plat::Window b = window(second);
    ASSERT_TRUE(kwtest::waitFor([&] { return active(b); }, 5000));

    act({"0xC1", "2"});
    EXPECT_FALSE(second.lines.await("close", 5000).empty());
    EXPECT_EQ(kwtest::waitExit(second.child, 5000), 0);
    EXPECT_TRUE(first.lines.await("close", 300).empty());
    auto list = stacking();
    EXPECT_TRUE(kwtest::waitFor([&] {
        list = stacking();
        return std::find(list.begin(), list.end(), b) == list.end();
    }, 5000));
}

TEST_F(WindowManagerTest, FullScreenIsTheManagersStateAndComesBack) {
    Helper& probe = helper("kwprobe", {"Probe", "kwProbe", "150", "100", "20", "60"});
    plat::Window w = window(probe);
    ASSERT_TRUE(kwtest::waitFor([&] { return active(w); }, 5000));
    plat::Rect before;
    ASSERT_TRUE(plat::getWindowRect(w, before));

    act({"0xC1", "1", "wait", "700"});
    plat::Rect r;
    EXPECT_TRUE(kwtest::waitFor([&] {
        return plat::isFullScreenState(w) && plat::getWindowRect(w, r) && r.left == 0 &&
               r.top == 0 && r.right == 240 && r.bottom == 320;
    }, 5000)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;

    // A second toggle in the same run leaves full screen; the manager restores the window.
    act({"0xC1", "1", "wait", "500", "0xC1", "1"});
    EXPECT_TRUE(kwtest::waitFor([&] {
        return !plat::isFullScreenState(w) && plat::getWindowRect(w, r) &&
               r.left == before.left && r.top == before.top && r.right == before.right &&
               r.bottom == before.bottom;
    }, 5000)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
}

TEST_F(WindowManagerTest, TodayShowsTheDesktopAndStartMenuIsAPopupOfTheShortcuts) {
    Helper& probe = helper("kwprobe", {"Probe", "kwProbe", "150", "100", "20", "60"});
    ASSERT_TRUE(kwtest::waitFor([&] { return active(window(probe)); }, 5000));
    auto showing = [&] {
        auto v = rootList("_NET_SHOWING_DESKTOP");
        return !v.empty() && v[0] == 1;
    };
    act({"0xC2", "0"});
    EXPECT_TRUE(kwtest::waitFor(showing, 5000)) << "<Today Screen> shows the desktop";
    act({"0xC2", "0"});
    EXPECT_TRUE(kwtest::waitFor([&] { return !showing(); }, 5000)) << "and a second one ends it";
    ASSERT_TRUE(kwtest::waitFor([&] { return active(window(probe)); }, 5000));

    // Shortcuts at the top of the Start Menu and among the desktop's applications.
    markerProgram("\\Windows\\tool", "tool");
    markerProgram("\\Windows\\app", "app");
    kwtest::writeHostFile(kwtest::hostFile(root, "\\Windows\\Start Menu\\Tool.lnk"),
                          "13#\\Windows\\tool\r\n");
    kwtest::makeFolders(kwtest::hostFile(root, "\\Windows\\Start Menu\\Programs"));
    kwtest::writeHostFile(kwtest::hostFile(root, "\\Windows\\Start Menu\\Programs\\App.lnk"),
                          "18#\\Windows\\app one\r\n");

    auto menu = [] { return plat::findWindow(u"kwStartMenuCls", u"Start"); };
    act({"0xC2", "1"});
    ASSERT_TRUE(kwtest::waitFor([&] { return menu() != plat::kNoWindow; }, 10000));
    plat::Rect r;
    ASSERT_TRUE(kwtest::waitFor([&] {
        return plat::getWindowLong(menu(), plat::GWL_STYLE) & plat::WS_VISIBLE;
    }, 5000));
    ASSERT_TRUE(plat::getWindowRect(menu(), r));
    plat::Rect front;
    ASSERT_TRUE(plat::getWindowRect(window(probe), front));
    EXPECT_EQ(r.left, front.left) << "the menu opens by the window in front";
    EXPECT_EQ(r.top, front.top);
    EXPECT_EQ(r.bottom - r.top, 2 * 22 + 2) << "two rows";
    // The keys go to the menu: the first row is lit, the second is the application.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tap("Down");
    tap("Return");
    EXPECT_TRUE(awaitMarker("app one"));
    EXPECT_TRUE(kwtest::waitFor([&] { return menu() == plat::kNoWindow; }, 5000));
    EXPECT_TRUE(probe.lines.startingWith("key press").empty()) << "the menu kept the keys";

    // A second <Start Menu> closes the open one.
    act({"0xC2", "1"});
    ASSERT_TRUE(kwtest::waitFor([&] { return menu() != plat::kNoWindow; }, 10000));
    act({"0xC2", "1"});
    EXPECT_TRUE(kwtest::waitFor([&] { return menu() == plat::kNoWindow; }, 5000));
    EXPECT_EQ(markerLines().size(), 1u);
}

// The popup must leave the buttons to the device host: with a keyboard grab of its own every
// button went dead while it was open, and only Escape closed it.
TEST_F(WindowManagerTest, ButtonsKeepWorkingWhileTheStartMenuIsOpenAndASecondPressClosesIt) {
    Helper& probe = helper("kwprobe", {"Probe", "kwProbe", "150", "100", "20", "60"});
    ASSERT_TRUE(kwtest::waitFor([&] { return active(window(probe)); }, 5000));
    markerProgram("\\Windows\\tool", "tool");
    kwtest::writeHostFile(kwtest::hostFile(root, "\\Windows\\Start Menu\\Tool.lnk"),
                          "13#\\Windows\\tool\r\n");
    // Button 1 opens the Start menu, button 3 is left to the application.
    writeProbeProfile(0, {});
    writeProfile("default", kwtest::profileBytes(0, {{0, "M1"}}));
    startRouter(true);
    auto menu = [] { return plat::findWindow(u"kwStartMenuCls", u"Start"); };
    auto press = pressKey;

    press("XF86Launch1");
    ASSERT_TRUE(kwtest::waitFor([&] { return menu() != plat::kNoWindow; }, 10000));
    press("XF86Launch3");
    auto sawButton3 = [&] {
        for (const std::string& line : logMessages())
            if (line.rfind("key: C3,", 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(kwtest::waitFor(sawButton3, 5000))
        << "keyRouter saw no button while the menu was open:\n" << kwtest::readHostFile(logFile);
    EXPECT_FALSE(probe.lines.await("key press XF86Launch3", 5000).empty())
        << "the unassigned button did not go back to the application in front";
    press("XF86Launch1");
    EXPECT_TRUE(kwtest::waitFor([&] { return menu() == plat::kNoWindow; }, 10000))
        << "a second <Start Menu> press did not close the menu";
    EXPECT_TRUE(kwtest::waitFor([&] { return active(window(probe)); }, 5000))
        << "the application in front lost the focus to the closed menu";

    // Enter, which keyRouter hands on, reaches the open menu, not the application.
    press("XF86Launch1");
    ASSERT_TRUE(kwtest::waitFor([&] { return menu() != plat::kNoWindow; }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    press("Return");
    EXPECT_TRUE(awaitMarker("tool ")) << "Enter starts the lit first entry";
    EXPECT_TRUE(kwtest::waitFor([&] { return menu() == plat::kNoWindow; }, 5000));
    probe.lines.pump(300);
    EXPECT_TRUE(probe.lines.startingWith("key press Return").empty())
        << "the menu's keys went on: " << ::testing::PrintToString(probe.lines.seen);
}

// Where the desktop has an application menu of its own, <Start Menu> opens that: the command
// of the desktop XDG_CURRENT_DESKTOP names, or the one kept in the registry.
TEST_F(WindowManagerTest, StartMenuOpensTheDesktopsOwnMenuWhereItHasOne) {
    Helper& probe = helper("kwprobe", {"Probe", "kwProbe", "150", "100", "20", "60"});
    ASSERT_TRUE(kwtest::waitFor([&] { return active(window(probe)); }, 5000));
    std::string bin = root.path + "/bin";
    kwtest::makeFolders(bin);
    markerProgram("\\bin\\xfce4-popup-applicationsmenu", "xfce menu");
    markerProgram("\\chosen", "chosen");
    writeProbeProfile(0, {});
    writeProfile("default", kwtest::profileBytes(0, {{0, "M1"}}));
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    std::string savedDesktop = desktop ? desktop : "";
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
    startRouter();
    setenv("PATH", path.c_str(), 1);
    if (desktop) setenv("XDG_CURRENT_DESKTOP", savedDesktop.c_str(), 1);
    else unsetenv("XDG_CURRENT_DESKTOP");
    ASSERT_FALSE(HasFatalFailure());
    auto press = [] { pressKey("XF86Launch1"); };

    press();
    EXPECT_TRUE(awaitMarker("xfce menu ")) << kwtest::readHostFile(markerFile);
    setString(plat::RegRoot::localMachine, u"Platform", u"StartMenuCommand",
              plat::toUtf16(kwtest::hostFile(root, "\\chosen") + " --popup"));
    press();
    EXPECT_TRUE(awaitMarker("chosen --popup")) << kwtest::readHostFile(markerFile);
    EXPECT_EQ(markerLines().size(), 2u) << kwtest::readHostFile(markerFile);
    EXPECT_EQ(plat::findWindow(u"kwStartMenuCls", u"Start"), plat::kNoWindow)
        << "keyWarden's own popup opened beside the desktop's menu";
}

// The popup of a desktop without a menu of its own shows each entry's icon from its desktop
// entry, in the desktop's icon theme and font where a settings daemon names them, by the
// window in front. An icon that is missing, cut short or a FIFO leaves its row without one.
TEST_F(WindowManagerTest, StartMenuPopupShowsTheEntriesIconsInTheDesktopsThemeAndFont) {
    Helper& probe = helper("kwprobe", {"Probe", "kwProbe", "150", "100", "20", "60"});
    ASSERT_TRUE(kwtest::waitFor([&] { return active(window(probe)); }, 5000));
    std::string data = kwtest::xdgDataHome(root);
    markerProgram("\\Windows\\icontool", "icontool");
    std::string pipe = data + "/pipe.png";
    kwtest::makeFolders(data);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    auto entry = [&](const std::string& id, const std::string& name, const std::string& icon) {
        kwtest::writeHostFile(data + "/applications/" + id + ".desktop",
                              "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" +
                                  kwtest::hostFile(root, "\\Windows\\icontool") + "\nIcon=" + icon + "\n");
    };
    entry("kw-tool", "Icon Tool", "kwtool");
    entry("kw-cut", "Cut Icon", "kwcut");
    entry("kw-pipe", "Broken Icon", pipe);
    const std::array<std::uint8_t, 4> red{200, 20, 20, 255}, green{20, 180, 40, 255};
    kwtest::writeHostFile(data + "/icons/hicolor/index.theme",
                          "[Icon Theme]\nDirectories=16x16/apps\n[16x16/apps]\nSize=16\nType=Fixed\n");
    kwtest::writeHostFile(data + "/icons/hicolor/16x16/apps/kwtool.png", kwtest::solidPng(16, red));
    std::string whole = kwtest::solidPng(16, green);
    kwtest::writeHostFile(data + "/icons/hicolor/16x16/apps/kwcut.png", whole.substr(0, whole.size() / 2));
    kwtest::writeHostFile(data + "/icons/KwTheme/index.theme",
                          "[Icon Theme]\nInherits=hicolor\nDirectories=24x24/apps\n[24x24/apps]\nSize=24\n");
    kwtest::writeHostFile(data + "/icons/KwTheme/24x24/apps/kwtool.png", kwtest::solidPng(24, green));
    for (const char* name : {"Icon Tool", "Cut Icon", "Broken Icon"}) {
        std::string shortcut = kwtest::hostFile(root, std::string("\\Windows\\Start Menu\\Programs\\") + name + ".lnk");
        ASSERT_TRUE(kwtest::waitFor([&] { return std::filesystem::exists(shortcut); }, 10000)) << name;
    }
    writeProbeProfile(0, {});
    writeProfile("default", kwtest::profileBytes(0, {{0, "M1"}}));
    startRouter();
    ASSERT_FALSE(HasFatalFailure());

    auto menu = [] { return plat::findWindow(u"kwStartMenuCls", u"Start"); };
    struct Shown {
        plat::Rect rect;
        int rowHeight = 0;
    };
    auto open = [&](Shown& shown) {
        pressKey("XF86Launch1");
        ASSERT_TRUE(kwtest::waitFor([&] {
            return menu() != plat::kNoWindow && (plat::getWindowLong(menu(), plat::GWL_STYLE) & plat::WS_VISIBLE);
        }, 10000));
        ASSERT_TRUE(plat::getWindowRect(menu(), shown.rect));
        shown.rowHeight = (shown.rect.bottom - shown.rect.top - 2) / 3;
    };
    // The colour at the middle of a row's icon column, as the screen shows it.
    auto iconColor = [&](const Shown& shown, int row) {
        int side = shown.rowHeight - 6;
        XImage* image = XGetImage(dpy, menu(), 5 + side / 2, 1 + row * shown.rowHeight + shown.rowHeight / 2, 1, 1,
                                  AllPlanes, ZPixmap);
        if (!image) return std::array<int, 3>{-1, -1, -1};
        unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return std::array<int, 3>{int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
    };
    auto shows = [&](const Shown& shown, int row, std::array<int, 3> color) {
        return kwtest::waitFor([&] { return iconColor(shown, row) == color; }, 5000);
    };
    const std::array<int, 3> lit{0x9a, 0x9a, 0x9a}, plain{0xf2, 0xf2, 0xf2};
    plat::Rect front;
    ASSERT_TRUE(plat::getWindowRect(window(probe), front));

    // Rows by name: "Broken Icon" (lit), "Cut Icon", "Icon Tool"; hicolor's icon at 16 pixels.
    Shown first;
    open(first);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(first.rect.left, front.left) << "the popup opens by the window in front";
    EXPECT_EQ(first.rect.top, front.top);
    EXPECT_EQ(first.rowHeight, 22);
    EXPECT_TRUE(shows(first, 2, {200, 20, 20})) << ::testing::PrintToString(iconColor(first, 2));
    EXPECT_TRUE(shows(first, 1, plain)) << "a cut PNG shows no icon: " << ::testing::PrintToString(iconColor(first, 1));
    EXPECT_TRUE(shows(first, 0, lit)) << "a FIFO shows no icon: " << ::testing::PrintToString(iconColor(first, 0));
    pressKey("XF86Launch1");
    ASSERT_TRUE(kwtest::waitFor([&] { return menu() == plat::kNoWindow; }, 10000));

    // A settings daemon names the icon theme and a larger font.
    ::Window settings = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    Atom property = XInternAtom(dpy, "_XSETTINGS_SETTINGS", False);
    std::string blob = kwtest::xsettingsBlob({{1, "Net/IconThemeName", "KwTheme"},
                                              {1, "Gtk/FontName", "DejaVu Sans 16"},
                                              {0, "Xft/DPI", "", 96 * 1024}});
    XChangeProperty(dpy, settings, property, property, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(blob.data()), static_cast<int>(blob.size()));
    XSetSelectionOwner(dpy, XInternAtom(dpy, "_XSETTINGS_S0", False), settings, CurrentTime);
    XSync(dpy, False);
    Shown second;
    open(second);
    EXPECT_GT(second.rowHeight, 24) << "rows grow with the desktop's font";
    EXPECT_TRUE(shows(second, 2, {20, 180, 40})) << ::testing::PrintToString(iconColor(second, 2));
    EXPECT_TRUE(shows(second, 1, plain)) << ::testing::PrintToString(iconColor(second, 1));
    pressKey("Down");
    pressKey("Down");
    pressKey("Return");
    EXPECT_TRUE(awaitMarker("icontool ")) << "the row with the icon starts its entry";
    EXPECT_TRUE(kwtest::waitFor([&] { return menu() == plat::kNoWindow; }, 5000));
    XDestroyWindow(dpy, settings);
    XSync(dpy, False);

    // A window in front at the screen's bottom-right corner: the popup stays on the screen.
    Helper& corner = helper("kwprobe", {"Corner", "kwProbe", "60", "40", "200", "300"});
    ASSERT_TRUE(kwtest::waitFor([&] { return active(window(corner)); }, 5000));
    Shown third;
    open(third);
    int width = DisplayWidth(dpy, DefaultScreen(dpy)), height = DisplayHeight(dpy, DefaultScreen(dpy));
    EXPECT_GE(third.rect.left, 0);
    EXPECT_LE(third.rect.right, width);
    EXPECT_LE(third.rect.bottom, height);
    EXPECT_GE(third.rect.right - third.rect.left, 150) << "still wide enough to read";
    pressKey("XF86Launch1");
    EXPECT_TRUE(kwtest::waitFor([&] { return menu() == plat::kNoWindow; }, 10000));
}

}  // namespace
