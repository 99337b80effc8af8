// keyWarden's main window and frame on Xvfb: the tabs in each language, the page title's font
// and rule, the help topics with and without a help viewer, the About page's logging switch,
// the recording switch and the shutdown. A platform window of the service's class, made here,
// stands in for keyRouter and records what the program posts to it.
#include <QApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "plat/messages.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "plat/window.h"
#include "settings/about_page.h"
#include "settings/app_state.h"
#include "settings/frame.h"
#include "settings/help.h"
#include "settings/page_layout.h"
#include "settings/platform_pump.h"
#include "settings/recording.h"
#include "settings/service_link.h"
#include "support/device_root.h"
#include "support/process.h"
#include "support/xserver.h"
#include "shared/settings.h"

namespace {

// Drives the settings program's window and pages from outside: each test starts on a fresh device
// root with default settings, acts through tab changes, clicks or platform messages, and then
// checks texts, pixels, files, registry values or messages. application() makes the one
// QApplication of the process, after the X server it connects to; argc and argv are static because
// Qt keeps using them. Posted messages arrive only while events are processed, so tests call run()
// or waitFor() before looking. What the program posts to its service is collected in
// serviceMessages, through the window that startStandInService() makes.
QApplication& application() {
    static int argc = 1;
    static char name[] = "frame_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        kwtest::sharedXServer();
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Holds the messages in order of arrival. Tests compare the whole list, so an extra or repeated
// message fails them just as a missing one does.
std::vector<std::uint32_t> serviceMessages;

plat::LResult standInService(plat::Window w, std::uint32_t message, plat::WParam wp, plat::LParam lp) {
    // Only this range is recorded, both ends included; the window's other messages would upset the
    // exact comparisons. Recorded messages still go on to the default procedure.
    if (message >= kw::MSG_REFRESH_SETTINGS && message <= kw::MSG_RECORD_DISARM)
        serviceMessages.push_back(message);
    return plat::defWindowProc(w, message, wp, lp);
}

// Settings, logging and appState are globals that outlast a test, so SetUp puts each back. service
// stays kNoWindow unless a test calls startStandInService().
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        root = kwtest::makeDeviceRoot();
        install = root.path + "/Program Files/keyWARDEN";
        kwtest::makeFolders(install);
        kwtest::makeFolders(root.path + "/My Documents/keyWarden");
        kwtest::makeFolders(root.path + "/Windows");
        kw::settings = kw::Settings{};
        kw::logging = false;
        kw::resolveFolders();
        kw::appState = kw::SettingsAppState{};
        serviceMessages.clear();
    }
    void TearDown() override {
        // Deleting null does nothing, which covers tests whose window is already closed. A test
        // that deletes the window itself relies on this pointer reading null afterwards.
        delete kw::appState.mainWindow;
        if (service) plat::destroyWindow(service);
        // Lets events left over from the windows run out while the device's files still exist.
        QApplication::processEvents();
        kwtest::removeDeviceRoot(root);
    }

    QWidget* openMainWindow() {
        QWidget* window = kw::createMainWindow();
        EXPECT_NE(window, nullptr);
        if (window) kw::servePlatformMessages(window);
        return window;
    }
    void startStandInService() {
        plat::registerClass(kw::kServiceClass, standInService);
        service = plat::createWindow(kw::kServiceClass, kw::kServiceTitle, 0, 0, 0, 1, 1, plat::kNoWindow);
        ASSERT_NE(service, plat::kNoWindow);
    }
    // Lets Qt and the platform deliver for ms.
    void run(int ms) {
        // The condition is false every time, so waitFor uses up the whole ms while the lambda
        // keeps events moving. This suits checks that nothing more arrives, where there is no
        // condition to wait for.
        kwtest::waitFor([] { QApplication::processEvents(QEventLoop::AllEvents, 10); return false; }, ms);
    }
    // An executable script in the device.
    void writeScript(const std::string& path, const std::string& body) {
        kwtest::writeHostFile(path, "#!/bin/sh\n" + body);
        // Together with the shebang line, the execute permission lets a file of any name be
        // started as a program, even one ending in .exe.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    kwtest::DeviceRoot root;
    std::string install;
    plat::Window service = plat::kNoWindow;
};

TEST_F(FrameTest, ThreeTabsAtTheBottomTitledInTheLanguage) {
    // Rows follow the number in settings.lang, columns the tabs in index order.
    const char* titles[3][3] = {{"Buttons", "Settings", "About"},
                                {"Buttons", "Einstellungen", "Über"},
                                {"Botones", "Configuraciones", "Acerca"}};
    for (int lang = 0; lang < 3; ++lang) {
        SCOPED_TRACE(lang);
        kw::settings.lang = lang;
        ASSERT_NE(openMainWindow(), nullptr);
        QTabWidget* tabs = kw::frameTabs();
        EXPECT_EQ(tabs->tabPosition(), QTabWidget::South);
        ASSERT_EQ(tabs->count(), 3);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(tabs->tabText(i), QString::fromUtf8(titles[lang][i]));
        EXPECT_EQ(plat::findWindow(u"keyWARDENCls", u"keyWarden"), kw::appState.mainWindowId);
        // The Settings and About pages are made when first shown.
        EXPECT_EQ(kw::appState.settingsPage, nullptr);
        tabs->setCurrentIndex(1);
        EXPECT_NE(kw::appState.settingsPage, nullptr);
        // The next lap again expects settingsPage to be null, so destroying the window has to
        // clear the page pointers too.
        delete kw::appState.mainWindow;
        QApplication::processEvents();
    }
}

TEST_F(FrameTest, PageTitleFontAndRule) {
    struct Case {
        int dpi, height;
    };
    // Heights are rounded for each dpi: 96 gives 13, yet 192 gives 25 and not 26, so doubling an
    // already rounded height would fail here.
    for (Case c : {Case{96, -13}, Case{72, -10}, Case{120, -16}, Case{192, -25}})
        EXPECT_EQ(kw::pageHeaderFontHeight(c.dpi), c.height) << c.dpi;

    // At the device's size the rule lies at y = 21 across the page and the title is blue.
    QWidget* page = kw::createPage(nullptr, 3, u"About");
    page->resize(240, 280);
    kw::layoutPage(page);
    QImage image = page->grab().toImage();
    ASSERT_EQ(image.width(), 240);
    // Both edges and the middle show that the rule spans the page; the rows above and below,
    // sampled right of the title, show that it is one pixel thick.
    for (int x : {0, 120, 239}) EXPECT_EQ(QColor(image.pixel(x, 21)), QColor(Qt::black)) << x;
    for (int y : {20, 22}) EXPECT_NE(QColor(image.pixel(200, y)), QColor(Qt::black)) << y;
    int blue = 0;
    // Counts exact matches only. Smoothed letter edges blend with the background and do not count,
    // so a low threshold is enough and the test does not depend on glyph shapes.
    for (int y = 3; y < 20; ++y)
        for (int x = 3; x < 80; ++x)
            if (QColor(image.pixel(x, y)) == QColor(0, 0, 156)) ++blue;
    EXPECT_GT(blue, 10) << "the title is drawn in blue 156";
    delete page;
}

TEST_F(FrameTest, HelpOpensTheTopicOfThePageInTheLanguage) {
    std::string seen = root.path + "/viewer.txt";
    writeScript(root.path + "/Windows/peghelp.exe", "printf '%s' \"$*\" > '" + seen + "'\n");
    struct Case {
        int lang;
        std::u16string_view topic;
        const char* commandLine;
    };
    // Only language 1 has a help file of its own; language 2 gets the same file as language 0.
    const Case cases[] = {{0, kw::kTopicButtons, "file:keyWarden.htm#options-button"},
                          {1, kw::kTopicSettings, "file:keyWarden_de.htm#options-set"},
                          {2, kw::kTopicAbout, "file:keyWarden.htm#options-about"}};
    for (const Case& c : cases) {
        // Clears the previous lap's result, which must not be taken for this one's. The viewer
        // runs as a separate process, so its answer has to be waited for.
        std::filesystem::remove(seen);
        kw::appState.helpPrefix = kw::helpPrefixFor(c.lang);
        EXPECT_TRUE(kw::openHelp(c.topic));
        EXPECT_TRUE(kwtest::waitFor([&] { return kwtest::readHostFile(seen) == c.commandLine; }, 5000))
            << c.commandLine << " got " << kwtest::readHostFile(seen);
    }

    // The About page's help symbol asks for its own topic.
    std::filesystem::remove(seen);
    kw::appState.helpPrefix = kw::helpPrefixFor(0);
    QWidget* about = kw::createAboutPage(nullptr);
    about->findChild<QToolButton*>(QStringLiteral("control1016"))->click();
    run(300);
    EXPECT_TRUE(kwtest::waitFor([&] { return kwtest::readHostFile(seen) == "file:keyWarden.htm#options-about"; }, 5000));
    delete about;

    // Without a viewer the page of the language opens from the installation folder.
    std::filesystem::remove(root.path + "/Windows/peghelp.exe");
    std::string opened = root.path + "/opened.txt";
    // Records only the first argument, the path to open.
    writeScript(root.path + "/opener.sh", "printf '%s' \"$1\" > '" + opened + "'\n");
    plat::RegKey key;
    ASSERT_TRUE(plat::regCreateKey(plat::RegRoot::localMachine, u"Platform", key));
    plat::regSetString(key, u"Opener", plat::fromUtf8(root.path + "/opener.sh"));
    plat::regCloseKey(key);
    kwtest::writeHostFile(install + "/keyWarden_de.htm", "<html></html>");
    kw::appState.helpPrefix = kw::helpPrefixFor(1);
    EXPECT_TRUE(kw::openHelp(kw::kTopicSettings));
    // The expected path ends at the file name: unlike the viewer's command line, it carries no
    // topic after a #.
    EXPECT_TRUE(kwtest::waitFor([&] { return kwtest::readHostFile(opened) == install + "/keyWarden_de.htm"; }, 5000))
        << kwtest::readHostFile(opened);
}

TEST_F(FrameTest, TheIconSwitchesLoggingForBothPrograms) {
    startStandInService();
    ASSERT_NE(openMainWindow(), nullptr);
    kw::toggleLogging();
    EXPECT_TRUE(kw::logging);
    kw::toggleLogging();
    EXPECT_FALSE(kw::logging);
    // The messages are posted, so without this the list would still be empty.
    run(300);
    EXPECT_EQ(serviceMessages, (std::vector<std::uint32_t>{kw::MSG_LOGGING, kw::MSG_LOGGING}));
    std::string log = kwtest::readHostFile(install + "/keyWARDEN.log");
    EXPECT_NE(log.find(" - wave Devs = "), std::string::npos) << log;
}

TEST_F(FrameTest, RecordingSwitchStartsAndEndsARecordingOnForwardedPresses) {
    // The recording state lives as long as a process holds tapShim: the device host does, as
    // the touch driver, with simtouch beneath it.
    plat::RegKey key;
    ASSERT_TRUE(plat::regCreateKey(plat::RegRoot::currentUser, kw::kProductKey, key));
    plat::regSetString(key, u"DriverName", u"simtouch.dll");
    plat::regCloseKey(key);
    std::string hostLog = root.path + "/devhost.err";
    // exec replaces the shell, so stopping this child stops devhost itself. Its error output goes
    // to a file that is shown if the macro check fails.
    kwtest::Child devhost = kwtest::spawn(
        "/bin/sh", {"-c", "exec '" + kwtest::binPath("devhost") + "' -v 2>'" + hostLog + "'"});
    std::string feedFile = root.path + "/feed.txt";
    kwtest::writeHostFile(feedFile, "0 0 0\n");
    bool listening = kwtest::waitFor(
        [&] {
            // A touchfeed that exits with 0 is the sign that the driver listens; until then a new
            // one is started on each try.
            kwtest::Child feed = kwtest::spawn(
                "/bin/sh", {"-c", "exec '" + kwtest::binPath("touchfeed") + "' <'" + feedFile + "'"});
            return kwtest::waitExit(feed, 5000) == 0;
        },
        15000);
    // A failing ASSERT leaves the test at once, so the host must be stopped before it.
    if (!listening) kwtest::stop(devhost);
    ASSERT_TRUE(listening) << "the touch driver never listened";

    startStandInService();
    ASSERT_NE(openMainWindow(), nullptr);
    plat::Window self = kw::appState.mainWindowId;
    kw::appState.defaultSelected = false;
    // The space and both angle brackets each become an underscore in the file name, giving
    // My__App_.
    kw::appState.currentProfile = u"My <App>";

    // Idle: a forwarded press is not taken.
    EXPECT_EQ(plat::sendMessage(self, plat::WM_HOTKEY, 0xC4, 0), 0);
    EXPECT_EQ(kw::appState.recState, kw::REC_IDLE);

    kw::appState.recState = kw::REC_ARMED;  // what the Macros dialog's Record does
    ASSERT_TRUE(plat::postMessage(self, plat::WM_HOTKEY, 0xC4, 0));
    // Calling run() inside the condition delivers the posted press; merely sleeping would never
    // change the state.
    ASSERT_TRUE(kwtest::waitFor([&] { run(20); return kw::appState.recState == kw::REC_RUNNING; }, 5000));
    // A tap while recording.
    kwtest::writeHostFile(feedFile, "3 480 880\n1 480 880 100\n");
    kwtest::Child feed = kwtest::spawn(
        "/bin/sh", {"-c", "exec '" + kwtest::binPath("touchfeed") + "' <'" + feedFile + "'"});
    // The feed must be finished before the second press is posted, or the tap could fall outside
    // the recording.
    EXPECT_EQ(kwtest::waitExit(feed, 10000), 0);
    ASSERT_TRUE(plat::postMessage(self, plat::WM_HOTKEY, 0xC4, 0));
    ASSERT_TRUE(kwtest::waitFor([&] { run(20); return kw::appState.recState == kw::REC_IDLE; }, 5000));
    run(200);
    // One message for the whole recording: its end disarms the service, its start posts nothing.
    EXPECT_EQ(serviceMessages, std::vector<std::uint32_t>{kw::MSG_RECORD_DISARM});

    std::string macro = kwtest::readHostFile(root.path + "/My Documents/keyWarden/newMacro.mac");
    EXPECT_NE(macro.find("My__App_"), std::string::npos)
        << "the trailer names the profile's file; tapShim: " << kwtest::readHostFile(root.path + "/tapShim.log")
        << kwtest::readHostFile(hostLog);
    EXPECT_EQ(kw::recordingAppName(), "My__App_");
    // For the default profile the name is empty, even though currentProfile still holds a text.
    kw::appState.defaultSelected = true;
    EXPECT_EQ(kw::recordingAppName(), "");
    kwtest::stop(devhost);
}

TEST_F(FrameTest, CloseAndDestroyWriteTheSettingsAndRefreshTheServiceOnce) {
    startStandInService();
    ASSERT_NE(openMainWindow(), nullptr);
    // Changed in memory only, so finding 777 in the registry proves that closing wrote it.
    kw::settings.delay = 777;
    plat::Window self = kw::appState.mainWindowId;
    // Both messages are queued before either is handled. The single refresh expected below means
    // that the second one must not repeat the shutdown work.
    ASSERT_TRUE(plat::postMessage(self, plat::WM_CLOSE, 0, 0));
    ASSERT_TRUE(plat::postMessage(self, plat::WM_DESTROY, 0, 0));
    run(500);
    EXPECT_EQ(kw::appState.frameDialog, nullptr);
    EXPECT_EQ(serviceMessages, std::vector<std::uint32_t>{kw::MSG_REFRESH_SETTINGS});
    plat::RegKey key;
    std::uint32_t delay = 0;
    ASSERT_TRUE(plat::regOpenKey(plat::RegRoot::currentUser, kw::kProductKey, key));
    plat::regGetDword(key, u"delay", delay);
    plat::regCloseKey(key);
    EXPECT_EQ(delay, 777u);
    EXPECT_EQ(kw::appState.mainWindow, nullptr) << "the window is closed";
}

}  // namespace
