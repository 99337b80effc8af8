// keyRouter end to end: the real program on Xvfb beside the device host, steered by posted
// messages and real key presses, observed through its log file, its window and the device
// host's list of hot-key registrations.
#include "devhost_fixture.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <set>
#include <sstream>
#include <tuple>

#include "plat/desktop.h"
#include "plat/registry.h"
#include "plat/window.h"

namespace {

using kwtest::Child;

constexpr std::uint32_t MSG_REFRESH_SETTINGS = 1050;
constexpr std::uint32_t MSG_RELOAD_KEYS = 1051;
constexpr std::uint32_t MSG_LOGGING = 1052;
constexpr std::uint32_t WM_DESTROY = 2;
constexpr std::uint32_t WM_CLOSE = 16;
constexpr std::uint32_t MOD_WIN = 8;
constexpr std::uint32_t MOD_KEYUP = 0x1000;

// (modifiers, vk) of one window's registrations; the identifier is checked to be the code.
using Registrations = std::set<std::pair<std::uint32_t, std::uint32_t>>;

Registrations defaultRegistrations() {
    Registrations r;
    for (std::uint32_t vk : {0xC1u, 0xC2u, 0xC3u, 0xC4u, 0xC5u, 0x75u, 0x76u}) r.insert({MOD_WIN, vk});
    for (std::uint32_t vk : {0x25u, 0x26u, 0x27u, 0x28u}) r.insert({0u, vk});
    r.insert({MOD_KEYUP, 0x0Du});
    return r;
}

class KeyRouterTest : public kwtest::DevhostTest {
protected:
    void SetUp() override {
        DevhostTest::SetUp();
        if (HasFatalFailure()) return;
        kwtest::makeFolders(kwtest::hostFile(root, "\\Program Files\\keyWARDEN"));
        kwtest::makeFolders(kwtest::hostFile(root, "\\My Documents\\keyWarden"));
        logFile = kwtest::hostFile(root, "\\Program Files\\keyWARDEN\\keyWARDEN.log");
    }
    void TearDown() override {
        if (router.pid > 0) kwtest::stop(router);
        DevhostTest::TearDown();
    }

    // Starts keyRouter and waits for its window and its hot keys.
    plat::Window startRouter(std::size_t expectKeys) {
        router = kwtest::spawn(kwtest::binPath("keyRouter"), {});
        plat::Window window = plat::kNoWindow;
        EXPECT_TRUE(kwtest::waitFor(
            [&] { return (window = plat::findWindow(u"keyROUTERCls", u"keyWarden")) != 0; }, 15000))
            << "no service window";
        EXPECT_TRUE(kwtest::waitFor([&] { return hotKeys(window).size() == expectKeys; }, 10000))
            << "registered: " << hotKeys(window).size();
        return window;
    }

    Registrations hotKeys(plat::Window window) {
        Child lister = kwtest::spawn(kwtest::binPath("kwhotkeys"), {}, true);
        std::string line = kwtest::readLineContaining(lister, "OK", 5000);
        kwtest::waitExit(lister, 5000);
        Registrations out;
        std::stringstream entries(line.size() > 3 ? line.substr(3) : "");
        std::string entry;
        while (std::getline(entries, entry, ',')) {
            unsigned long w = 0, id = 0, mods = 0, vk = 0;
            if (std::sscanf(entry.c_str(), "%lu:%lu:%lu:%lu", &w, &id, &mods, &vk) != 4) continue;
            if (w != window) continue;
            EXPECT_EQ(id, vk) << "the identifier is the code";
            out.insert({static_cast<std::uint32_t>(mods), static_cast<std::uint32_t>(vk)});
        }
        return out;
    }

    // Messages of the log, without their time prefix.
    std::vector<std::string> logMessages() {
        std::string text = kwtest::readHostFile(logFile);
        std::vector<std::string> out;
        std::size_t at = 0, end;
        while ((end = text.find("\r\n", at)) != std::string::npos) {
            std::string line = text.substr(at, end - at);
            EXPECT_GE(line.size(), 17u);
            EXPECT_EQ(line.substr(14, 3), " - ") << line;
            out.push_back(line.size() >= 17 ? line.substr(17) : line);
            at = end + 2;
        }
        return out;
    }
    bool logHas(const std::string& message, std::size_t times = 1) {
        auto lines = logMessages();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), message)) == times;
    }

    void setRegistry(plat::RegRoot where, std::u16string_view key, std::u16string_view name,
                     std::uint32_t value) {
        plat::RegKey k;
        ASSERT_TRUE(plat::regCreateKey(where, key, k));
        plat::regSetDword(k, name, value);
        plat::regCloseKey(k);
    }
    void setOemInfo(std::u16string_view text) {
        plat::RegKey k;
        ASSERT_TRUE(plat::regCreateKey(plat::RegRoot::localMachine, u"Platform", k));
        plat::regSetString(k, u"OEMInfo", text);
        plat::regCloseKey(k);
    }

    Child router;
    std::string logFile;
};

TEST_F(KeyRouterTest, SecondInstanceEndsAtOnceAndTheFirstHoldsTwelveKeys) {
    plat::Window window = startRouter(12);
    EXPECT_EQ(hotKeys(window), defaultRegistrations());

    // The display as the terminal spells it, as a desktop's launcher does (":N.0"), and as
    // its socket's name: one display, one service.
    const std::string display = kwtest::sharedXServer().display;
    for (const std::string& spelling : {display, display + ".0", "unix" + display}) {
        auto started = std::chrono::steady_clock::now();
        Child second = kwtest::spawn(
            "/bin/sh", {"-c", "DISPLAY=" + spelling + " exec " + kwtest::binPath("keyRouter")});
        EXPECT_EQ(kwtest::waitExit(second, 5000), 0) << spelling;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started).count();
        std::cout << "[          ] second instance on " << spelling << " ended after " << ms
                  << " ms\n";
    }

    int windows = 0;
    for (plat::Window w : plat::enumWindows())
        if (plat::getClassName(w) == u"keyROUTERCls") ++windows;
    EXPECT_EQ(windows, 1);
    EXPECT_FALSE(std::filesystem::exists(logFile)) << "nothing logged";
    EXPECT_TRUE(kwtest::isRunning(router));
    EXPECT_EQ(hotKeys(window).size(), 12u);
}

TEST_F(KeyRouterTest, Hx4000AddsTheExtraCodesUnlessTheButtonIsOff) {
    setOemInfo(u"HP iPAQ HX4700 Pocket PC");
    plat::Window window = startRouter(16);
    Registrations expect = defaultRegistrations();
    for (std::uint32_t vk : {0xCAu, 0xCBu, 0xCCu, 0xCDu}) expect.insert({MOD_WIN, vk});
    EXPECT_EQ(hotKeys(window), expect);

    // Button 2 switched off, then the settings are refreshed: 0xC2 and 0xCB go.
    setRegistry(plat::RegRoot::currentUser, u"Software\\quillWorx\\keyWarden", u"remapped", 1);
    setRegistry(plat::RegRoot::currentUser, u"Software\\quillWorx\\keyWarden", u"button2", 0);
    ASSERT_TRUE(plat::postMessage(window, MSG_REFRESH_SETTINGS, 0, 0));
    expect.erase({MOD_WIN, 0xC2u});
    expect.erase({MOD_WIN, 0xCBu});
    EXPECT_TRUE(kwtest::waitFor([&] { return hotKeys(window) == expect; }, 10000));
}

TEST_F(KeyRouterTest, OemTextNeedsBothIpaqAndHx4AndReloadKeysIsSilent) {
    setOemInfo(u"Some hx4 device");
    plat::Window window = startRouter(12);
    EXPECT_EQ(hotKeys(window), defaultRegistrations());

    ASSERT_TRUE(plat::postMessage(window, MSG_LOGGING, 0, 0));
    setRegistry(plat::RegRoot::currentUser, u"Software\\quillWorx\\keyWarden", u"remapped", 1);
    setRegistry(plat::RegRoot::currentUser, u"Software\\quillWorx\\keyWarden", u"button2", 0);
    ASSERT_TRUE(plat::postMessage(window, MSG_RELOAD_KEYS, 0, 0));
    Registrations expect = defaultRegistrations();
    expect.erase({MOD_WIN, 0xC2u});
    EXPECT_TRUE(kwtest::waitFor([&] { return hotKeys(window) == expect; }, 10000));
    ASSERT_TRUE(plat::postMessage(window, WM_CLOSE, 0, 0));  // a marker after the reload
    ASSERT_TRUE(kwtest::waitFor([&] { return logHas("** shutdown keyRouter **"); }, 10000));
    EXPECT_EQ(logMessages(), std::vector<std::string>{"** shutdown keyRouter **"})
        << "the reload writes no line";
}

TEST_F(KeyRouterTest, LoggingSwitchCloseRequestAndButtons) {
    plat::Window window = startRouter(12);
    // A press the service can see: still down when it takes the event, released well inside
    // its sampling window.
    auto press = [&](const char* name) {
        key(name, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        key(name, false);
    };

    // The first MSG_LOGGING turns logging on without writing its own line.
    ASSERT_TRUE(plat::postMessage(window, MSG_LOGGING, 0, 0));
    press("XF86Launch1");
    ASSERT_TRUE(kwtest::waitFor([&] { return logHas("key: C1, up: 1"); }, 10000));
    EXPECT_FALSE(logHas("MSG_LOGGING"));

    // A close request is logged and survived: buttons keep arriving.
    ASSERT_TRUE(plat::postMessage(window, WM_CLOSE, 0, 0));
    ASSERT_TRUE(kwtest::waitFor([&] { return logHas("** shutdown keyRouter **"); }, 10000));
    press("XF86Launch1");
    EXPECT_TRUE(kwtest::waitFor([&] { return logHas("key: C1, up: 1", 2); }, 10000));
    EXPECT_TRUE(kwtest::isRunning(router));
    EXPECT_NE(plat::findWindow(u"keyROUTERCls", u"keyWarden"), plat::kNoWindow);

    // The refresh is logged while logging is on, and the keys come back.
    ASSERT_TRUE(plat::postMessage(window, MSG_REFRESH_SETTINGS, 0, 0));
    EXPECT_TRUE(kwtest::waitFor([&] { return logHas("MSG_REFRESH_SETTINGS"); }, 10000));
    EXPECT_TRUE(kwtest::waitFor([&] { return hotKeys(window).size() == 12; }, 10000));

    // The second MSG_LOGGING writes its line and turns logging off again.
    ASSERT_TRUE(plat::postMessage(window, MSG_LOGGING, 0, 0));
    ASSERT_TRUE(kwtest::waitFor([&] { return logHas("MSG_LOGGING"); }, 10000));
    press("XF86Launch2");
    ASSERT_TRUE(plat::postMessage(window, WM_CLOSE, 0, 0));  // "*" lines are always written
    ASSERT_TRUE(kwtest::waitFor([&] { return logHas("** shutdown keyRouter **", 2); }, 10000));
    EXPECT_FALSE(logHas("key: C2")) << "logged while logging was off";
}

TEST_F(KeyRouterTest, DestroyEndsTheServiceAndReleasesEveryKey) {
    plat::Window window = startRouter(12);
    ASSERT_TRUE(plat::postMessage(window, MSG_LOGGING, 0, 0));
    ASSERT_TRUE(plat::postMessage(window, WM_DESTROY, 0, 0));
    EXPECT_EQ(kwtest::waitExit(router, 10000), 0);
    router = {};
    EXPECT_TRUE(hotKeys(window).empty());
    EXPECT_TRUE(logHas("Quit keyRouter..."));
    EXPECT_EQ(plat::findWindow(u"keyROUTERCls", u"keyWarden"), plat::kNoWindow);

    // The mutex went with the process: a new instance starts.
    plat::Window again = startRouter(12);
    EXPECT_NE(again, plat::kNoWindow);
}

// A logout ends the session's programs with SIGTERM, or SIGHUP: the service ends as after
// WM_DESTROY, with its shutdown line and every key given back.
TEST_F(KeyRouterTest, SigtermAndSighupEndTheServiceCleanly) {
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGHUP");
        ::unlink(logFile.c_str());
        plat::Window window = startRouter(12);
        ASSERT_TRUE(plat::postMessage(window, MSG_LOGGING, 0, 0));
        ASSERT_TRUE(plat::postMessage(window, MSG_REFRESH_SETTINGS, 0, 0));
        ASSERT_TRUE(kwtest::waitFor([&] { return logHas("MSG_REFRESH_SETTINGS"); }, 10000));
        ::kill(router.pid, signal);
        EXPECT_EQ(kwtest::waitExit(router, 10000), 0);
        router = {};
        EXPECT_TRUE(logHas("Quit keyRouter..."));
        EXPECT_TRUE(hotKeys(window).empty());
    }
}

}  // namespace
