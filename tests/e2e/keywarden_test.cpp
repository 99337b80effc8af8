// keyWarden end to end: the real program beside the real device host and keyRouter on Xvfb,
// observed through the windows, keyRouter's hot keys and log, and the registry.
#include "devhost_fixture.h"

#include <csignal>
#include <filesystem>
#include <sstream>

#include "plat/desktop.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "plat/window.h"
#include "support/sway.h"

namespace {

constexpr std::uint32_t MSG_LOGGING = 1052;
constexpr std::uint32_t WM_CLOSE = 16;

class KeyWardenTest : public kwtest::DevhostTest {
protected:
    void SetUp() override {
        DevhostTest::SetUp();
        if (HasFatalFailure()) return;
        install = root.path + "/Program Files/keyWARDEN";
        ASSERT_TRUE(kwtest::waitFor([&] { return std::filesystem::exists(install + "/keyRouter.exe"); }, 5000));
        logFile = install + "/keyWARDEN.log";
    }
    void TearDown() override {
        for (kwtest::Child* c : {&warden, &second})
            if (c->pid > 0) kwtest::stop(*c);
        // keyRouter was started by keyWarden: stopped by its window's process id.
        if (plat::Window w = routerWindow())
            if (pid_t pid = static_cast<pid_t>(plat::getWindowThreadProcessId(w)); pid > 0) {
                kwtest::Child started{pid, -1};
                kwtest::stop(started);
            }
        if (router.pid > 0) kwtest::stop(router);
        DevhostTest::TearDown();
    }

    static plat::Window routerWindow() { return plat::findWindow(u"keyROUTERCls", u"keyWarden"); }
    static plat::Window wardenWindow() { return plat::findWindow(u"keyWARDENCls", u"keyWarden"); }

    plat::Window startWarden() {
        warden = kwtest::spawn(kwtest::binPath("keyWarden"), {});
        plat::Window w = plat::kNoWindow;
        EXPECT_TRUE(kwtest::waitFor([&] { return (w = wardenWindow()) != 0; }, 15000)) << "no main window";
        return w;
    }

    std::size_t logCount(const std::string& message) {
        std::string text = kwtest::readHostFile(logFile);
        std::size_t n = 0;
        for (std::size_t at = 0; (at = text.find(" - " + message + "\r\n", at)) != std::string::npos; ++at) ++n;
        return n;
    }

    std::string install, logFile;
    kwtest::Child warden, second, router;
};

// A Wayland compositor answers beside the X display, and the system serves X (as KW_SESSION
// says): the window opens there too, not where Qt itself would go first.
TEST_F(KeyWardenTest, OpensItsWindowInTheSessionThePlatformServes) {
    kwtest::Sway sway = kwtest::startSway();
    ASSERT_GT(sway.pid, 0);
    setenv("KW_SESSION", "x11", 1);
    plat::Window main = startWarden();
    unsetenv("KW_SESSION");
    unsetenv("WAYLAND_DISPLAY");
    kwtest::stopSway(sway);
    EXPECT_NE(main, plat::kNoWindow);
    EXPECT_TRUE(kwtest::isRunning(warden));
    // The service it starts must be up before the teardown looks for it to stop it.
    EXPECT_TRUE(kwtest::waitFor([&] { return routerWindow() != 0; }, 10000));
}

TEST_F(KeyWardenTest, StartsTheServiceFromTheInstallationFolderAndRefreshesItOnceAtClose) {
    ASSERT_EQ(routerWindow(), plat::kNoWindow);
    plat::Window main = startWarden();
    ASSERT_NE(main, plat::kNoWindow);
    plat::Window service = plat::kNoWindow;
    ASSERT_TRUE(kwtest::waitFor([&] { return (service = routerWindow()) != 0; }, 10000));
    std::u16string program = plat::getModuleFileName(plat::getWindowThreadProcessId(service));
    EXPECT_EQ(plat::toUtf8(program),
              std::filesystem::canonical(install + "/keyRouter.exe").string());

    // keyRouter's log is switched on, then keyWarden is asked to close.
    ASSERT_TRUE(plat::postMessage(service, MSG_LOGGING, 0, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(plat::postMessage(main, WM_CLOSE, 0, 0));
    EXPECT_EQ(kwtest::waitExit(warden, 10000), 0);
    EXPECT_TRUE(kwtest::waitFor([&] { return logCount("MSG_REFRESH_SETTINGS") == 1; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(logCount("MSG_REFRESH_SETTINGS"), 1u);
}

TEST_F(KeyWardenTest, ARunningServiceOnlyReloadsItsKeys) {
    router = kwtest::spawn(kwtest::binPath("keyRouter"), {});
    plat::Window service = plat::kNoWindow;
    ASSERT_TRUE(kwtest::waitFor([&] { return (service = routerWindow()) != 0; }, 15000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The registry changes behind the service's back: only a reload makes it take button 1's
    // new code, and keyWarden's start is what asks for one.
    plat::RegKey key;
    ASSERT_TRUE(plat::regCreateKey(plat::RegRoot::currentUser, u"Software\\quillWorx\\keyWarden", key));
    plat::regSetDword(key, u"remapped", 1);
    for (int i = 1; i <= 5; ++i)
        plat::regSetDword(key, u"button" + std::u16string(1, char16_t(u'0' + i)), 0xC0u + static_cast<unsigned>(i));
    plat::regSetDword(key, u"button1", 0xC9);
    plat::regCloseKey(key);

    auto started = std::chrono::steady_clock::now();
    ASSERT_NE(startWarden(), plat::kNoWindow);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    std::cout << "[          ] main window after " << ms << " ms\n";
    EXPECT_EQ(routerWindow(), service) << "no second service";

    // XF86Launch9 (0xC9) now reaches the service, which logs the key with logging on.
    ASSERT_TRUE(plat::postMessage(service, MSG_LOGGING, 0, 0));
    bool logged = false;
    for (int attempt = 0; attempt < 4 && !logged; ++attempt) {
        tap("XF86Launch9");
        logged = kwtest::waitFor(
            [&] { return kwtest::readHostFile(logFile).find("key: C9") != std::string::npos; }, 3000);
    }
    EXPECT_TRUE(logged) << kwtest::readHostFile(logFile);
}

TEST_F(KeyWardenTest, ASecondCopyBringsTheFirstToTheFrontAndEnds) {
    plat::Window main = startWarden();
    ASSERT_NE(main, plat::kNoWindow);
    ASSERT_TRUE(kwtest::waitFor([&] { return routerWindow() != 0; }, 10000));
    // Something else takes the front.
    helper("kwprobe", {});
    ASSERT_TRUE(kwtest::waitFor([&] { return plat::getForegroundWindow() != main; }, 5000));
    plat::Window service = routerWindow();
    std::uint32_t servicePid = plat::getWindowThreadProcessId(service);

    second = kwtest::spawn(kwtest::binPath("keyWarden"), {});
    EXPECT_EQ(kwtest::waitExit(second, 5000), 0);
    EXPECT_TRUE(kwtest::waitFor([&] { return plat::getForegroundWindow() == main; }, 5000));
    int windows = 0;
    for (plat::Window w : plat::enumWindows())
        if (plat::getClassName(w) == u"keyWARDENCls") ++windows;
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(routerWindow(), service);
    EXPECT_EQ(plat::getWindowThreadProcessId(routerWindow()), servicePid);
    EXPECT_TRUE(kwtest::isRunning(warden));
}

// A logout's SIGTERM or SIGHUP ends keyWarden through its own shutdown, as closing it does.
TEST_F(KeyWardenTest, SigtermAndSighupEndItThroughItsShutdown) {
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGHUP");
        ASSERT_NE(startWarden(), plat::kNoWindow);
        // Up and serving: it has started the service, which it does after its loop is set.
        ASSERT_TRUE(kwtest::waitFor([] { return routerWindow() != plat::kNoWindow; }, 10000));
        ::kill(warden.pid, signal);
        EXPECT_EQ(kwtest::waitExit(warden, 10000), 0);
        warden = {};
        EXPECT_TRUE(kwtest::waitFor([] { return wardenWindow() == plat::kNoWindow; }, 5000));
        // The service it started goes too, so the next round waits for its own.
        kwtest::Child service{static_cast<pid_t>(plat::getWindowThreadProcessId(routerWindow())), -1};
        kwtest::stop(service);
        ASSERT_TRUE(kwtest::waitFor([] { return routerWindow() == plat::kNoWindow; }, 5000));
    }
}

}  // namespace
