// The device shell on a real X server: its task bar and Today screen are the windows the
// system's actions look for, a tap on Start lists the Start Menu shortcuts and a tap on one
// starts it, SHFullScreen hides and shows the task bar, and the task bar stays on top.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "plat/desktop.h"
#include "plat/messages.h"
#include "plat/window.h"
#include "support/device_root.h"
#include "support/process.h"
#include "support/xserver.h"

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using plat::Window;

constexpr int kRow = 22;  // height of one Start menu row

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        kwtest::sharedXServer();
        root = kwtest::makeDeviceRoot();
        kwtest::makeFolders(kwtest::hostFile(root, "\\Windows\\Start Menu"));
        dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
        // The previous test's shell must be gone: a shell refuses a display that has one.
        ASSERT_TRUE(kwtest::waitFor([] { return !plat::findWindow(u"HHTaskBar", u""); }, 5000));
    }
    void TearDown() override {
        for (kwtest::Child* c : {&shell, &probe}) kwtest::stop(*c);
        if (dpy) XCloseDisplay(dpy);
        kwtest::removeDeviceRoot(root);
    }

    void startShell() {
        shell = kwtest::spawn(kwtest::binPath("kwshell"), {});
        ASSERT_TRUE(kwtest::waitFor(
            [&] {
                taskBar = plat::findWindow(u"HHTaskBar", u"");
                today = plat::findWindow(u"DesktopExplorerWindow", u"Desktop");
                return taskBar && today && visible(taskBar) && visible(today);
            },
            10000))
            << "the shell's windows did not appear";
    }
    // A plain application window; it takes the focus when it maps.
    Window startProbe(int x, int y, int w, int h) {
        probe = kwtest::spawn(kwtest::binPath("kwprobe"),
                              {"Notes", "kwProbeCls", std::to_string(w), std::to_string(h),
                               std::to_string(x), std::to_string(y)},
                              true);
        std::string line = kwtest::readLineContaining(probe, "ready ", 10000);
        EXPECT_FALSE(line.empty());
        return line.empty() ? plat::kNoWindow : static_cast<Window>(std::stoul(line.substr(6)));
    }
    // A shortcut in the Start Menu whose target writes a marker file.
    std::string shortcut(const std::string& name, const std::string& folder = "") {
        std::string stem = name;  // the target's path has no blanks, so it needs no quotes
        std::replace(stem.begin(), stem.end(), ' ', '_');
        std::string marker = root.path + "/" + stem + ".started";
        std::string script = root.path + "/" + stem + ".sh";
        kwtest::writeHostFile(script, "#!/bin/sh\necho started > '" + marker + "'\n");
        chmod(script.c_str(), 0755);
        kwtest::writeHostFile(kwtest::hostFile(root, "\\Windows\\Start Menu\\" + folder + name + ".lnk"),
                              "23#" + script + "\r\n");
        return marker;
    }

    void tap(int x, int y) {
        XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
        XSync(dpy, False);
    }
    static bool visible(Window w) { return plat::getWindowLong(w, plat::GWL_STYLE) & plat::WS_VISIBLE; }
    static plat::Rect rectOf(Window w) {
        plat::Rect r;
        EXPECT_TRUE(plat::getWindowRect(w, r));
        return r;
    }
    // Mapped top-level windows, top of the stacking order first.
    static std::vector<Window> shownStack() {
        std::vector<Window> shown;
        for (Window w : plat::enumWindows())
            if (visible(w)) shown.push_back(w);
        return shown;
    }
    static Window menu() { return plat::findWindowByClass(u"kwStartMenuCls"); }
    static bool menuOpen() { return menu() && visible(menu()); }
    static bool exists(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0;
    }

    kwtest::DeviceRoot root;
    kwtest::Child shell, probe;
    Display* dpy = nullptr;
    Window taskBar = plat::kNoWindow, today = plat::kNoWindow;
};

TEST_F(ShellTest, TaskBarAlongTheTopAndTodayScreenBelowItWithoutTakingTheFocus) {
    Window app = startProbe(0, 26, 240, 268);
    startShell();
    plat::Rect bar = rectOf(taskBar);
    EXPECT_EQ(bar.left, 0);
    EXPECT_EQ(bar.top, 0);
    EXPECT_EQ(bar.right, 240);
    EXPECT_EQ(bar.bottom, 26);
    EXPECT_EQ(plat::getWindowText(taskBar), u"");
    plat::Rect desk = rectOf(today);
    EXPECT_EQ(desk.left, 0);
    EXPECT_EQ(desk.top, 26);
    EXPECT_EQ(desk.right, 240);
    EXPECT_EQ(desk.bottom, 320);
    // Started after the application, the shell leaves it in front.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(plat::getForegroundWindow(), app);
    // Neither shell window is a candidate of the application switch except the Today screen.
    EXPECT_EQ(plat::getWindowText(today), u"Desktop");
}

TEST_F(ShellTest, TappingTheTodayScreenBringsItToTheFront) {
    startShell();
    Window app = startProbe(0, 26, 120, 100);
    ASSERT_TRUE(kwtest::waitFor([&] { return plat::getForegroundWindow() == app; }, 5000));
    tap(200, 250);
    EXPECT_TRUE(kwtest::waitFor([&] { return plat::getForegroundWindow() == today; }, 5000));
    // The shell puts its task bar back on top right after the Today screen rose.
    EXPECT_TRUE(kwtest::waitFor([&] {
        auto shown = shownStack();
        return shown.size() > 1 && shown[1] == today;
    }, 5000)) << "the Today screen is raised under the task bar";
}

TEST_F(ShellTest, StartMenuListsTheShortcutsAndATapStartsOne) {
    std::string alpha = shortcut("Alpha");
    std::string beta = shortcut("beta");
    std::string gamma = shortcut("Gamma", "Programs\\");  // where the desktop's applications are
    // Sorted by the shown names: "Foot" before "Foot Client", though "Foot Client.lnk" is the
    // first file name ("Foot Client.lnk" < "Foot.lnk").
    std::string client = shortcut("Foot Client", "Programs\\");
    std::string foot = shortcut("Foot", "Programs\\");
    kwtest::writeHostFile(kwtest::hostFile(root, "\\Windows\\Start Menu\\readme.txt"), "x");
    kwtest::makeFolders(kwtest::hostFile(root, "\\Windows\\Start Menu\\Games.lnk"));
    startShell();
    // The <Start Menu> action taps (30, 30) of 65535: the screen's top-left pixel.
    tap(0, 0);
    ASSERT_TRUE(kwtest::waitFor(menuOpen, 5000));
    plat::Rect r = rectOf(menu());
    EXPECT_EQ(r.top, 26);
    EXPECT_EQ(r.bottom - r.top, 5 * kRow + 2) << "five shortcuts; the text file and folder are no rows";
    // Rows: the folder's own by name (case ignored), Alpha, beta, then Programs' Foot, Foot
    // Client, Gamma.
    const std::vector<std::string> rows = {alpha, beta, foot, client, gamma};
    for (std::size_t row : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("row " + std::to_string(row));
        if (!menuOpen()) tap(0, 0);
        ASSERT_TRUE(kwtest::waitFor(menuOpen, 5000));
        tap(20, r.top + 1 + static_cast<int>(row) * kRow + kRow / 2);
        EXPECT_TRUE(kwtest::waitFor([&] { return exists(rows[row]); }, 5000));
        EXPECT_TRUE(kwtest::waitFor([] { return !menuOpen(); }, 5000));
        for (std::size_t other = 0; other < rows.size(); ++other)
            EXPECT_EQ(exists(rows[other]), other != 0 && other <= row) << rows[other];
    }
}

TEST_F(ShellTest, StartMenuClosesOnATapElsewhereOrOnStartAgain) {
    std::string alpha = shortcut("Alpha");
    startShell();
    tap(10, 10);
    ASSERT_TRUE(kwtest::waitFor(menuOpen, 5000));
    tap(10, 10);
    EXPECT_TRUE(kwtest::waitFor([] { return !menuOpen(); }, 5000));
    tap(10, 10);
    ASSERT_TRUE(kwtest::waitFor(menuOpen, 5000));
    tap(200, 300);
    EXPECT_TRUE(kwtest::waitFor([] { return !menuOpen(); }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(exists(alpha));
    // An empty Start Menu still opens, with nothing to start.
    kwtest::removeDeviceRoot(root);
    root = kwtest::makeDeviceRoot();
    tap(10, 10);
    ASSERT_TRUE(kwtest::waitFor(menuOpen, 5000));
    plat::Rect r = rectOf(menu());
    EXPECT_EQ(r.bottom - r.top, kRow + 2);
}

TEST_F(ShellTest, FullScreenHidesTheTaskBarAndShowsItAgain) {
    startShell();
    Window app = startProbe(0, 26, 240, 268);
    ASSERT_TRUE(plat::shFullScreen(app, plat::SHFS_HIDETASKBAR | plat::SHFS_HIDESIPBUTTON));
    EXPECT_TRUE(kwtest::waitFor([&] { return !visible(taskBar); }, 5000));
    ASSERT_TRUE(plat::moveWindow(app, 0, 0, 240, 320, true));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Hidden, it is still the window that SHFullScreen finds, and the shell leaves it hidden.
    EXPECT_EQ(plat::findWindow(u"HHTaskBar", u""), taskBar);
    EXPECT_FALSE(visible(taskBar));
    EXPECT_EQ(shownStack().front(), app);

    ASSERT_TRUE(plat::moveWindow(app, 0, 26, 240, 268, true));
    ASSERT_TRUE(plat::shFullScreen(app, plat::SHFS_SHOWTASKBAR | plat::SHFS_SHOWSIPBUTTON));
    EXPECT_TRUE(kwtest::waitFor([&] { return visible(taskBar); }, 5000));
    plat::Rect bar = rectOf(taskBar);
    EXPECT_EQ(bar.top, 0);
    EXPECT_EQ(bar.bottom, 26);
}

TEST_F(ShellTest, TaskBarStaysAboveAWindowThatCoversIt) {
    startShell();
    startProbe(0, 0, 240, 320);
    EXPECT_TRUE(kwtest::waitFor([&] { return shownStack().front() == taskBar; }, 5000));
}

TEST_F(ShellTest, AProgramThatMapsItsWindowGetsTheFocus) {
    startShell();
    // A window that does not take the focus itself, unlike the probe.
    ::Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 26, 240, 268, 0, 0, 0);
    XMapWindow(dpy, w);
    XSync(dpy, False);
    EXPECT_TRUE(kwtest::waitFor([&] { return plat::getForegroundWindow() == w; }, 5000));
    // The shell's own popup is no program window: opening the menu leaves the focus there.
    tap(10, 10);
    ASSERT_TRUE(kwtest::waitFor(menuOpen, 5000));
    EXPECT_EQ(plat::getForegroundWindow(), w);
    XDestroyWindow(dpy, w);
    XSync(dpy, False);
}

TEST_F(ShellTest, ASecondShellOnTheSameDisplayRefusesToStart) {
    startShell();
    kwtest::Child second = kwtest::spawn(kwtest::binPath("kwshell"), {});
    EXPECT_EQ(kwtest::waitExit(second, 10000), 1);
    EXPECT_EQ(plat::findWindow(u"HHTaskBar", u""), taskBar);
}

}  // namespace
