// The desktop and display operations in a Wayland session, through the platform's public API, on a
// headless sway with native probes: the foreground program follows the compositor's focus,
// enumeration order, requests to the compositor observed by the probes, and the program of a
// toplevel from sway's pids or, without them, from the desktop entry of its app_id.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop.h"
#include "output_config.h"
#include "plat/desktop.h"
#include "plat/display.h"
#include "plat/messages.h"
#include "plat/text.h"
#include "process_connection.h"
#include "program_paths.h"
#include "support/process.h"
#include "support/sway.h"

using namespace plat::wayland;
namespace fs = std::filesystem;

namespace {

class WaylandDesktop : public kwtest::SwaySuite {
protected:
    static void SetUpTestSuite() {
        setenv("KW_SESSION", "wayland", 1);
        SwaySuite::SetUpTestSuite();
        setenv("SWAYSOCK", sway.ipcSocket.c_str(), 1);
    }
    void TearDown() override {
        for (auto* p : {&one, &two}) kwtest::stop(*p);
        setenv("SWAYSOCK", sway.ipcSocket.c_str(), 1);
        kwtest::swayCommand(sway, "output * transform normal");
    }

    kwtest::Child startProbe(const std::string& program, const std::string& title,
                             const std::string& appId) {
        kwtest::Child probe = kwtest::spawn(kwtest::binPath(program), {title, appId}, true);
        EXPECT_FALSE(kwtest::readLineContaining(probe, "ready", 15000).empty()) << title;
        return probe;
    }

    // The window of the toplevel with that app_id, once the platform knows it.
    static plat::Window windowOf(const std::u16string& appId) {
        plat::Window found = plat::kNoWindow;
        kwtest::waitFor(
            [&] {
                for (plat::Window w : plat::enumWindows())
                    if (plat::getClassName(w) == appId) found = w;
                return found != plat::kNoWindow;
            },
            10000);
        return found;
    }

    // The compositor moves its focus to the toplevel of appId (asked again until it has it).
    static bool focus(const std::string& appId, plat::Window w) {
        return kwtest::waitFor(
            [&] {
                kwtest::swayCommand(sway, "[app_id=\"" + appId + "\"] focus");
                return kwtest::waitFor([&] { return plat::getForegroundWindow() == w; }, 200);
            },
            10000);
    }

    static bool foregroundBecomes(plat::Window w) {
        return kwtest::waitFor([&] { return plat::getForegroundWindow() == w; }, 10000);
    }

    static std::u16string programOf(const std::string& name) {
        return plat::fromUtf8(kwtest::programPath(name));
    }

    kwtest::Child one, two;
};

}  // namespace

TEST_F(WaylandDesktop, TheForegroundProgramFollowsTheCompositorsFocus) {
    one = startProbe("kwwlprobe", "Probe One", "kw.one");
    two = startProbe("kwwlprobe2", "Probe Two", "kw.two");
    plat::Window a = windowOf(u"kw.one"), b = windowOf(u"kw.two");
    ASSERT_NE(a, plat::kNoWindow);
    ASSERT_NE(b, plat::kNoWindow);
    EXPECT_GE(a, 0x40000000u) << "foreign windows have ids of their own";

    ASSERT_TRUE(focus("kw.two", b));
    EXPECT_EQ(plat::getWindowThreadProcessId(b), static_cast<std::uint32_t>(two.pid));
    EXPECT_EQ(plat::getModuleFileName(plat::getWindowThreadProcessId(b)), programOf("kwwlprobe2"));

    ASSERT_NE(kwtest::swayCommand(sway, "[app_id=\"kw.one\"] focus").find("\"success\": true"),
              std::string::npos);
    ASSERT_TRUE(foregroundBecomes(a));
    EXPECT_EQ(plat::getWindowThreadProcessId(a), static_cast<std::uint32_t>(one.pid));
    EXPECT_EQ(plat::getModuleFileName(plat::getWindowThreadProcessId(a)), programOf("kwwlprobe"));
    EXPECT_EQ(plat::getWindowText(a), u"Probe One");

    // Most recently activated first; siblings follow that order.
    EXPECT_EQ(plat::enumWindows(), (std::vector<plat::Window>{a, b}));
    EXPECT_EQ(plat::getWindow(a, plat::GW_HWNDNEXT), b);
    EXPECT_EQ(plat::getWindow(b, plat::GW_HWNDPREV), a);
    EXPECT_EQ(plat::getWindow(b, plat::GW_HWNDNEXT), plat::kNoWindow);
    EXPECT_EQ(plat::getWindow(a, plat::GW_CHILD), plat::kNoWindow);
    EXPECT_EQ(plat::getParent(a), plat::kNoWindow);
    EXPECT_TRUE(plat::getWindowLong(a, plat::GWL_STYLE) & plat::WS_VISIBLE);

    // What only the compositor decides is refused, not faked.
    plat::Rect rect;
    EXPECT_FALSE(plat::getWindowRect(a, rect));
    EXPECT_FALSE(plat::moveWindow(a, 0, 0, 10, 10, true));
    EXPECT_TRUE(plat::windowManagerRuns());
    EXPECT_FALSE(plat::toggleShowingDesktop());
    EXPECT_FALSE(plat::shFullScreen(a, plat::SHFS_HIDETASKBAR));
    EXPECT_GT(plat::getSystemMetrics(plat::SM_CXSCREEN), 0);
    EXPECT_GT(plat::getSystemMetrics(plat::SM_CYSCREEN), 0);

    // A program that ended: its window and process are gone.
    std::uint32_t pid = plat::getWindowThreadProcessId(b);
    kwtest::stop(two);
    ASSERT_TRUE(kwtest::waitFor([&] { return !plat::isWindow(b); }, 10000));
    EXPECT_EQ(plat::getWindowThreadProcessId(b), 0u);
    EXPECT_EQ(plat::getClassName(b), u"");
    EXPECT_EQ(plat::getModuleFileName(pid), u"") << "a pid that is gone has no program";
}

TEST_F(WaylandDesktop, RequestsReachTheCompositorAndTheProbesSeeThem) {
    one = startProbe("kwwlprobe", "Probe One", "kw.one");
    two = startProbe("kwwlprobe2", "Probe Two", "kw.two");
    plat::Window a = windowOf(u"kw.one"), b = windowOf(u"kw.two");
    ASSERT_TRUE(focus("kw.two", b));

    ASSERT_TRUE(plat::setForegroundWindow(a));
    EXPECT_FALSE(kwtest::readLineContaining(one, "activated=1", 5000).empty());
    ASSERT_TRUE(foregroundBecomes(a));

    ASSERT_TRUE(plat::setFullScreenState(a, true));
    EXPECT_FALSE(kwtest::readLineContaining(one, "fullscreen=1", 5000).empty());
    EXPECT_TRUE(kwtest::waitFor([&] { return plat::isFullScreenState(a); }, 5000));
    ASSERT_TRUE(plat::setFullScreenState(a, false));
    EXPECT_FALSE(kwtest::readLineContaining(one, "fullscreen=0", 5000).empty());
    EXPECT_TRUE(kwtest::waitFor([&] { return !plat::isFullScreenState(a); }, 5000));

    EXPECT_EQ(findForeignWindow(u"kw.two", nullptr), b);
    std::u16string_view title = u"Probe Two", other = u"Probe One";
    EXPECT_EQ(findForeignWindow(u"kw.two", &title), b);
    EXPECT_EQ(findForeignWindow(u"kw.two", &other), plat::kNoWindow);
    ASSERT_TRUE(closeForeignWindow(b));
    EXPECT_FALSE(kwtest::readLineContaining(two, "close", 5000).empty());
    EXPECT_EQ(kwtest::waitExit(two, 5000), 0);
    ASSERT_TRUE(kwtest::waitFor([&] { return !plat::isWindow(b); }, 10000));
    EXPECT_FALSE(plat::setForegroundWindow(b)) << "a closed window's id names nothing";
    EXPECT_FALSE(plat::setFullScreenState(b, true));
    EXPECT_FALSE(closeForeignWindow(b));
}

// Texts longer than any caller's buffer are cut as the API says. libwayland refuses to send a
// message above 4 KiB, so a client cannot set such a title; the table is fed directly.
TEST_F(WaylandDesktop, HugeTitlesAndAppIdsAreCutToTheCallersLength) {
    Connection* conn = processConnection();
    ASSERT_NE(conn, nullptr);
    std::string title(9999, 'T');
    title += "\xF0\x9F\x98\x80";  // one character, two UTF-16 units, right at the cut
    ToplevelId id = onToplevelCreated(conn->toplevels);
    onTitle(conn->toplevels, id, title);
    onAppId(conn->toplevels, id, std::string(10000, 'a'));
    onDone(conn->toplevels, id);
    plat::Window w = foreignWindow(id);
    EXPECT_EQ(plat::getWindowText(w), std::u16string(259, u'T'));
    EXPECT_EQ(plat::getClassName(w, 1000), std::u16string(1000, u'a'));
    EXPECT_EQ(plat::getWindowText(w, 10000), std::u16string(9999, u'T')) << "no half pair";
    EXPECT_EQ(plat::getWindowText(w, 20000).size(), 10001u);
    EXPECT_EQ(plat::getWindowText(w, 0), u"");
}

// Without the compositor's pids (no $SWAYSOCK) a toplevel's process is a stand-in whose
// program is its desktop entry's.
TEST_F(WaylandDesktop, WithoutPidsTheDesktopEntryOfTheAppIdNamesTheProgram) {
    unsetenv("SWAYSOCK");
    char dirTemplate[] = "/tmp/kwwlapps-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    std::string data = dirTemplate;
    fs::create_directories(data + "/applications");
    std::ofstream(data + "/applications/kw.one.desktop")
        << "[Desktop Entry]\nType=Application\nName=One\nExec=" << kwtest::binPath("kwwlprobe")
        << " %U\n";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_DATA_DIRS", "/nonexistent", 1);

    one = startProbe("kwwlprobe", "Probe One", "kw.one");
    two = startProbe("kwwlprobe2", "Probe Two", "kw.two");
    plat::Window a = windowOf(u"kw.one"), b = windowOf(u"kw.two");
    std::uint32_t pa = plat::getWindowThreadProcessId(a), pb = plat::getWindowThreadProcessId(b);
    EXPECT_EQ(pa, 0x80000000u | toplevelOfWindow(a)) << "above any kernel pid";
    EXPECT_EQ(plat::getModuleFileName(pa), plat::fromUtf8(kwtest::binPath("kwwlprobe")));
    EXPECT_EQ(plat::getModuleFileName(pb), u"") << "kw.two names no desktop entry";
    EXPECT_EQ(plat::getModuleFileName(0x80000000u), u"");

    kwtest::stop(one);
    ASSERT_TRUE(kwtest::waitFor([&] { return !plat::isWindow(a); }, 10000));
    EXPECT_EQ(plat::getModuleFileName(pa), u"") << "the stand-in ended with its window";
    fs::remove_all(data);
    setenv("SWAYSOCK", sway.ipcSocket.c_str(), 1);
}
// The compositor's one (virtual) output.
TEST_F(WaylandDesktop, TheRotateToolTurnsTheOutputAndTheOrientationFollows) {
    std::vector<OutputHead> heads;
    ASSERT_TRUE(readOutputHeads(heads)) << "sway offers output management";
    ASSERT_FALSE(heads.empty());
    std::uint32_t orientation = 99;
    ASSERT_TRUE(plat::queryDisplayOrientation(orientation));
    EXPECT_EQ(orientation, plat::DMDO_0);
    int width = plat::getSystemMetrics(plat::SM_CXSCREEN);
    int height = plat::getSystemMetrics(plat::SM_CYSCREEN);
    ASSERT_NE(width, height);

    // The real tool, in its own process: no argument turns to 90 degrees.
    kwtest::Child rotate = kwtest::spawn(kwtest::binPath("rotate"), {});
    EXPECT_EQ(kwtest::waitExit(rotate, 10000), static_cast<int>(plat::DMDO_90));
    // Turned counter-clockwise as on X11: sway counts that as 270 degrees clockwise.
    std::string outputs = kwtest::swayIpc(sway, 3, "");
    EXPECT_NE(outputs.find("\"transform\": \"270\""), std::string::npos) << outputs;
    EXPECT_TRUE(kwtest::waitFor(
        [&] { return plat::queryDisplayOrientation(orientation) && orientation == plat::DMDO_90; },
        5000));
    EXPECT_EQ(plat::getSystemMetrics(plat::SM_CXSCREEN), height);
    EXPECT_EQ(plat::getSystemMetrics(plat::SM_CYSCREEN), width);

    for (std::uint32_t wanted : {plat::DMDO_180, plat::DMDO_270, plat::DMDO_0}) {
        ASSERT_TRUE(plat::setDisplayOrientation(wanted)) << wanted;
        ASSERT_TRUE(plat::queryDisplayOrientation(orientation));
        EXPECT_EQ(orientation, wanted) << "known at once in the process that turned it";
    }
    EXPECT_FALSE(plat::setDisplayOrientation(3)) << "no orientation";
    EXPECT_NE(kwtest::swayIpc(sway, 3, "").find("\"transform\": \"normal\""), std::string::npos);
}

TEST_F(WaylandDesktop, DisplayPowerGoesThroughSwayAndIsUnsupportedElsewhere) {
    ASSERT_TRUE(plat::displayPowerSupported());
    bool on = false;
    ASSERT_TRUE(plat::getDisplayPowerOn(on));
    EXPECT_TRUE(on);
    // sway's headless output refuses to turn off while sway reports the command done: the
    // result must tell what the output did.
    bool done = plat::setDisplayPowerOn(false);
    ASSERT_TRUE(plat::getDisplayPowerOn(on));
    EXPECT_EQ(on, !done);
    ASSERT_TRUE(plat::setDisplayPowerOn(true));
    ASSERT_TRUE(plat::getDisplayPowerOn(on));
    EXPECT_TRUE(on);

    // Without sway's IPC: no power management, and rotation only where output management
    // has an enabled output (sway 1.7's headless one is announced disabled).
    unsetenv("SWAYSOCK");
    EXPECT_FALSE(plat::displayPowerSupported());
    EXPECT_FALSE(plat::getDisplayPowerOn(on));
    EXPECT_FALSE(plat::setDisplayPowerOn(false));
    std::vector<OutputHead> heads;
    ASSERT_TRUE(readOutputHeads(heads));
    bool managed = std::any_of(heads.begin(), heads.end(), [](const OutputHead& h) { return h.enabled; });
    std::uint32_t orientation = 0;
    EXPECT_EQ(plat::queryDisplayOrientation(orientation), managed);
    EXPECT_EQ(plat::setDisplayOrientation(plat::DMDO_0), managed);
}
