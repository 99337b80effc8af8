// The user's whole road through keyWarden and keyRouter on a private X server. keyWarden's real
// windows run in this process and are driven with QTest the way a user taps them; the device host
// (with tapShim over simtouch as its touch driver), keyRouter and the probe application run as
// their own processes. Each step is checked where it shows: the profile and macro files, the log
// lines, and the key and pointer events the probe prints.
//
// Qt and GoogleTest come before Xlib, whose macros (None, Bool, KeyPress) would break them.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "gui/buttons_gui_fixture.h"
#include "settings/app_state.h"
#include "settings/frame.h"
#include "settings/page_layout.h"
#include "settings/pictures.h"
#include "support/hotkeys.h"
#include "settings/service_link.h"
#include "settings/startup.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "driver/macro_file.h"
#include "plat/desktop.h"
#include "support/touch.h"
#include "support/window_manager.h"
#include "plat/messages.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/window.h"
#include "shared/settings.h"

// Last: it brings Xlib.
#include "e2e/devhost_fixture.h"

namespace {

using kwtest::Helper;

QApplication& application() {
    static int argc = 1;
    static char name[] = "user_road_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        kwtest::sharedXServer();
        auto* made = new QApplication(argc, argv);
        // keyWarden ends its program by its own shutdown; in here the process goes on to the
        // next road, and a late "last window closed" would end loops that have not begun.
        QApplication::setQuitOnLastWindowClosed(false);
        return made;
    }();
    return *app;
}

// Lets Qt and the platform deliver until pred holds or ms pass.
template <typename Pred>
bool pumpUntil(Pred pred, int ms) {
    return kwtest::waitFor(
        [&] {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            return pred();
        },
        ms);
}
void pump(int ms) {
    pumpUntil([] { return false; }, ms);
}

// The fields of a profile file: [0] the flags digit, [1 + n] field n, [33] the identity.
std::vector<std::string> profileParts(const std::string& bytes) {
    std::vector<std::string> parts;
    if (bytes.empty()) return parts;
    parts.push_back(bytes.substr(0, 1));
    std::size_t at = 1;
    while (at <= bytes.size()) {
        std::size_t end = bytes.find('\0', at);
        if (end == std::string::npos) end = bytes.size();
        parts.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// A probe's "button press 1 X Y t=US" / "motion X Y t=US" line.
struct PointerEvent {
    std::string kind;  // "press", "release", "motion"
    int x = 0, y = 0;
    long long t = 0;
};
PointerEvent parsePointer(const std::string& line) {
    PointerEvent e;
    char what[16] = {};
    unsigned button = 0;
    if (std::sscanf(line.c_str(), "button %15s %u %d %d t=%lld", what, &button, &e.x, &e.y,
                    &e.t) == 5)
        e.kind = what;
    else if (std::sscanf(line.c_str(), "motion %d %d t=%lld", &e.x, &e.y, &e.t) == 3)
        e.kind = "motion";
    return e;
}

constexpr const char* kProbeClass = "kwProbe";

class UserRoad : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        root = kwtest::makeDeviceRoot();
        kw::appState = kw::SettingsAppState{};
        kw::logging = false;
        // The touch driver chain: the device host loads tapShim, tapShim loads simtouch.
        setString(plat::RegRoot::currentUser, u"Software\\quillWorx\\keyWarden", u"DriverName",
                  u"simtouch.dll");
        hostLog = root.path + "/devhost.err";
        devhost = kwtest::spawn("/bin/sh", {"-c", "exec '" + kwtest::binPath("devhost") +
                                                      "' -v 2>'" + hostLog + "'"});
        // A sample without the valid bit moves nothing: it only shows that simtouch listens.
        ASSERT_TRUE(kwtest::waitFor([&] { return feed("0 0 0\n") == 0; }, 15000))
            << "simtouch never listened: " << kwtest::readHostFile(hostLog);
        ASSERT_TRUE(kwtest::devhostAnswers(10000));
        dataFolder = root.path + "/My Documents/keyWarden";
        logFile = root.path + "/Program Files/keyWARDEN/keyWARDEN.log";

        // The application the user picks, and another one beside it in the Start Menu.
        probeExe = kwtest::programPath("kwprobe");
        shortcut("Programs/Probe.lnk", probeExe);
        shortcut("Programs/Notes.lnk", "/bin/true");

        startRouter();
        dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
    }

    void TearDown() override {
        if (kw::appState.mainWindow != nullptr) {
            delete kw::appState.mainWindow;
            kw::endSettingsProgram(0);
        }
        QApplication::processEvents();
        stopStartedProbes();
        if (probe.child.pid > 0) kwtest::stop(probe.child);
        if (router.pid > 0) kwtest::stop(router);
        kwtest::stop(devhost);
        if (dpy != nullptr) XCloseDisplay(dpy);
        kwtest::removeDeviceRoot(root);
    }

    static void setString(plat::RegRoot where, std::u16string_view key, std::u16string_view name,
                          std::u16string_view value) {
        plat::RegKey k;
        ASSERT_TRUE(plat::regCreateKey(where, key, k));
        ASSERT_TRUE(plat::regSetString(k, name, value));
        plat::regCloseKey(k);
    }

    void shortcut(const std::string& relative, const std::string& target) {
        std::string path = root.path + "/Windows/Start Menu/" + relative;
        kwtest::makeFolders(std::filesystem::path(path).parent_path().string());
        kwtest::writeHostFile(path, std::to_string(target.size()) + "#" + target);
    }

    int feed(const std::string& lines) { return kwtest::feedTouch(root.path, lines); }

    // keyRouter with its twelve hot keys, logging on.
    void startRouter() {
        router = kwtest::spawn(kwtest::binPath("keyRouter"), {});
        ASSERT_TRUE(kwtest::waitFor(
            [&] { return (routerWindow = plat::findWindow(kw::kServiceClass, kw::kServiceTitle)) != 0; },
            15000))
            << "keyRouter made no window";
        ASSERT_TRUE(kwtest::waitFor([&] { return kwtest::hotKeyCount(routerWindow) == 12; }, 10000));
        ASSERT_TRUE(plat::postMessage(routerWindow, kw::MSG_LOGGING, 0, 0));
        ASSERT_TRUE(kwtest::waitFor([] { return kw::readServiceLogging(); }, 5000));
    }

    // Probe windows that keyWarden started through the shortcut (not this test's own probe).
    plat::Window startedProbe() {
        plat::Window found = plat::findWindow(u"kwProbe", u"kwProbe");
        if (found == plat::kNoWindow) return found;
        if (probe.child.pid > 0 &&
            plat::getWindowThreadProcessId(found) == static_cast<std::uint32_t>(probe.child.pid))
            return plat::kNoWindow;
        return found;
    }
    // Closes them as a user would; one that does not close is ended by its own id.
    void stopStartedProbes() {
        for (int round = 0; round < 3; ++round) {
            plat::Window w = startedProbe();
            if (w == plat::kNoWindow) return;
            auto pid = static_cast<pid_t>(plat::getWindowThreadProcessId(w));
            plat::postMessage(w, plat::WM_CLOSE, 0, 0);
            if (kwtest::waitFor([&] { return startedProbe() != w; }, 3000)) continue;
            if (pid > 0) ::kill(pid, SIGKILL);
            kwtest::waitFor([&] { return startedProbe() != w; }, 3000);
        }
    }

    // A real key of the device, held for ms, through XTest.
    void holdKey(const char* keysymName, int ms) {
        while (XPending(dpy) > 0) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);
        }
        KeyCode code = XKeysymToKeycode(dpy, XStringToKeysym(keysymName));
        ASSERT_NE(code, 0) << keysymName << " has no key";
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XSync(dpy, False);
        pump(ms);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        XSync(dpy, False);
    }

    // keyWarden as the user starts it: its main window becomes the platform window the service
    // forwards button 4 to, and the service is told to reload its keys.
    QWidget* startKeyWarden() {
        kw::logging = false;  // as every process starts
        QWidget* window = kw::startSettingsProgram();
        EXPECT_NE(window, nullptr);
        EXPECT_EQ(plat::findWindow(kw::kMainWindowClass, kw::kSettingsTitle), kw::appState.mainWindowId);
        pump(200);
        return window;
    }
    // The done button: the pages are applied, the window closes and the service refreshes.
    void tapDone() {
        auto* done = kw::appState.mainWindow->findChild<QToolButton*>(QStringLiteral("doneButton"));
        ASSERT_NE(done, nullptr);
        // The shutdown ends the program's message loop, as in the real program: tapped inside
        // it, so that the loop's end is the one the shutdown asks for (ending no loop would
        // leave every later modal window's loop ending at once).
        QTimer::singleShot(0, done, [done] { QTest::mouseClick(done, Qt::LeftButton); });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        guard.start(10000);
        int code = QApplication::exec();
        ASSERT_EQ(code, 0) << "keyWarden did not end its message loop";
        ASSERT_TRUE(pumpUntil([] { return kw::appState.mainWindow == nullptr; }, 5000))
            << "keyWarden did not close";
        kw::endSettingsProgram(code);
        EXPECT_TRUE(kwtest::waitFor([&] { return logHas("MSG_REFRESH_SETTINGS"); }, 5000))
            << "the service did not refresh: " << kwtest::readHostFile(logFile);
    }

    QWidget* page() { return kw::appState.buttonsPage; }
    template <typename T>
    T* control(const char* name) {
        T* found = page()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Opens the list's popup and taps the entry, as a finger would.
    void pick(QComboBox* box, const QString& entry) {
        int index = box->findText(entry, Qt::MatchExactly);
        ASSERT_GE(index, 0) << entry.toStdString() << " is not listed";
        box->showPopup();
        QAbstractItemView* view = box->view();
        ASSERT_TRUE(pumpUntil([&] { return view->isVisible(); }, 3000));
        QModelIndex item = view->model()->index(index, box->modelColumn(), box->rootModelIndex());
        view->scrollTo(item);
        // The popup ignores a release that follows its opening too closely.
        pump(QApplication::doubleClickInterval() + 200);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
        ASSERT_TRUE(pumpUntil([&] { return !view->isVisible(); }, 3000)) << "the popup stayed";
        ASSERT_EQ(box->currentIndex(), index) << entry.toStdString();
    }

    void tapSave(int kind) {
        auto* save = control<QToolButton>(("save" + std::to_string(kind)).c_str());
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(kw::pictureOf(save), kw::kPictureUnsaved) << "a changed choice shows red";
        QTest::mouseClick(save, Qt::LeftButton);
        EXPECT_EQ(kw::pictureOf(save), kw::kPictureSaved) << "a stored choice shows blue";
    }

    // The user chooses the probe's application in the Buttons page's list.
    void chooseProbe() {
        auto* apps = control<QComboBox>("appList");
        ASSERT_NE(apps, nullptr);
        QString entry = apps->findText(QStringLiteral("*Probe")) >= 0 ? QStringLiteral("*Probe")
                                                                     : QStringLiteral("Probe");
        pick(apps, entry);
        ASSERT_FALSE(kw::appState.defaultSelected);
        ASSERT_EQ(kw::appState.currentProfile, u"Probe");
    }

    std::vector<std::string> logMessages() {
        std::string text = kwtest::readHostFile(logFile);
        std::vector<std::string> out;
        std::size_t at = 0, end;
        while ((end = text.find("\r\n", at)) != std::string::npos) {
            std::string line = text.substr(at, end - at);
            out.push_back(line.size() >= 17 ? line.substr(17) : line);
            at = end + 2;
        }
        return out;
    }
    bool logHas(const std::string& message) {
        auto lines = logMessages();
        return std::find(lines.begin(), lines.end(), message) != lines.end();
    }

    std::string probeIdentity() const {
        return "\xA7\xA7" + std::string(kProbeClass) + "\xA7" + probeExe + "\xA7" + kProbeClass;
    }

    // This test's own probe, in front, printing what it receives.
    void startProbe() {
        kwtest::startHelper(probe, "kwprobe", {});
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(kwtest::waitFor(
            [&] { return plat::getForegroundWindow() == std::stoul(probe.window); }, 5000))
            << "the probe did not come to the front";
    }

    // Chooses the entry of the next popup menu by keyboard once it is up; notes that it came.
    static void chooseInNextMenu(const QString& entry, bool* seen) {
        auto* timer = new QTimer;
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, [timer, entry, seen] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr || !menu->isVisible()) return;
            timer->stop();
            timer->deleteLater();
            *seen = true;
            for (QAction* action : menu->actions())
                if (action->text() == entry) menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        timer->start();
    }

    // Inside the Macros dialog: Record, button 4, the touches, button 4; then the new macro is
    // renamed through its item menu, tapped and taken with OK.
    void recordAndName(QDialog* dialog, const std::string& touches, std::string& macroBytes) {
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("macroList"));
        auto* record = dialog->findChild<QPushButton*>(QStringLiteral("recordButton"));
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("okButton"));
        ASSERT_TRUE(list != nullptr && record != nullptr && ok != nullptr);
        ASSERT_TRUE(record->isVisible());
        EXPECT_EQ(list->count(), 0) << "no macro was recorded yet";
        // The application started to learn its identity has gone before Record opens it anew.
        ASSERT_TRUE(pumpUntil([&] { return startedProbe() == plat::kNoWindow; }, 5000));

        QString told;
        kwtest::answerMessage(QMessageBox::Ok, &told, dialog);
        QTest::mouseClick(record, Qt::LeftButton);
        EXPECT_TRUE(told.startsWith(QStringLiteral("keyWarden|Navigate to where")) &&
                    told.contains(QStringLiteral("press hardware button 4")))
            << told.toStdString();
        ASSERT_EQ(kw::appState.recState, kw::REC_ARMED);
        // Record opens the application being edited, so that the user records in it.
        ASSERT_TRUE(pumpUntil(
            [&] {
                plat::Window app = startedProbe();
                return app != plat::kNoWindow && plat::getForegroundWindow() == app;
            },
            8000))
            << "Record did not bring the application up";

        holdKey("XF86Launch4", 150);
        ASSERT_TRUE(pumpUntil([] { return kw::appState.recState == kw::REC_RUNNING; }, 8000))
            << "the service did not forward button 4: " << kwtest::readHostFile(logFile);
        ASSERT_EQ(feed(touches), 0);
        holdKey("XF86Launch4", 150);
        ASSERT_TRUE(pumpUntil([] { return kw::appState.recState == kw::REC_IDLE; }, 8000))
            << "the second press of button 4 did not end the recording";
        EXPECT_TRUE(logHas("stop recording")) << kwtest::readHostFile(logFile);
        ASSERT_TRUE(pumpUntil([&] { return list->count() == 1; }, 3000));
        ASSERT_EQ(list->item(0)->text(), QStringLiteral("newMacro"));

        macroBytes = kwtest::readHostFile(dataFolder + "/newMacro.mac");
        std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(macroBytes.data()),
                                            macroBytes.size());
        tapshim::MacroFileInfo info = tapshim::parseMacroFile(bytes);
        ASSERT_EQ(info.layout, tapshim::MacroLayout::withTrailer);
        EXPECT_EQ(info.appName, "Probe") << "the trailer names the edited application";
        EXPECT_EQ(info.sizeText, "240,320");
        ASSERT_EQ(info.recordCount, 3u);
        struct Expected {
            std::uint32_t flags;
            std::int32_t x, y;
            std::uint32_t pauseMs;
        };
        const Expected expected[] = {{3, 400, 800, 0}, {3, 480, 880, 300}, {1, 480, 880, 400}};
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            tapshim::MacroSample s = tapshim::decodeSample(bytes.data() + i * tapshim::kRecordSize);
            EXPECT_EQ(s.flags, expected[i].flags);
            EXPECT_EQ(s.x, expected[i].x);
            EXPECT_EQ(s.y, expected[i].y);
            if (i > 0) {
                EXPECT_GE(s.delayMs, expected[i].pauseMs * 3 / 4);
                EXPECT_LE(s.delayMs, expected[i].pauseMs + 1000);
            }
        }

        // A long press on the item opens its menu; Rename edits the name in place.
        QListWidgetItem* item = list->item(0);
        QPoint at = list->visualItemRect(item).center();
        bool menuSeen = false;
        chooseInNextMenu(QStringLiteral("Rename macro"), &menuSeen);
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(pumpUntil([&] { return menuSeen; }, 3000)) << "no menu after a long press";
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
        QLineEdit* editor = nullptr;
        ASSERT_TRUE(pumpUntil(
            [&] {
                editor = list->findChild<QLineEdit*>();
                return editor != nullptr && editor->isVisible();
            },
            3000))
            << "the name is not edited in place";
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("probeTaps"));
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(pumpUntil([&] { return kwtest::hostExists(dataFolder + "/probeTaps.mac"); }, 3000))
            << "the file was not renamed";
        EXPECT_FALSE(kwtest::hostExists(dataFolder + "/newMacro.mac"));
        EXPECT_EQ(kwtest::readHostFile(dataFolder + "/probeTaps.mac"), macroBytes);
        ASSERT_EQ(list->count(), 1);
        EXPECT_EQ(list->item(0)->text(), QStringLiteral("probeTaps"));

        // The user taps the macro and takes it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0)).center());
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_TRUE(pumpUntil([&] { return !dialog->isVisible(); }, 3000)) << "OK did not take the macro";
    }

    kwtest::DeviceRoot root;
    std::string hostLog, dataFolder, logFile, probeExe;
    kwtest::Child devhost, router;
    plat::Window routerWindow = plat::kNoWindow;
    Helper probe;
    Display* dpy = nullptr;
};

// ---- a real desktop (first, so that openbox starts on a fresh server) -----------------------------

// The road on a desktop: openbox frames the windows, the applications are the desktop's own
// entries that the device host mirrors into the Start Menu, and the programs are started from
// those entries. A terminal (xterm, writing every byte it receives to a file) and the probe
// (printing to a file) each get their own button 1; a third program has no profile and is
// served by the default profile.
class DesktopRoad : public UserRoad {
protected:
    static void SetUpTestSuite() {
        application();
        wm = kwtest::startWindowManager();
    }
    static void TearDownTestSuite() { kwtest::stopWindowManager(wm); }

    void SetUp() override {
        UserRoad::SetUp();
        if (HasFatalFailure()) return;
        // The device root's own desktop: only these entries, mirrored while the host runs.
        probeOut = root.path + "/probe.out";
        terminalKeys = root.path + "/terminal.keys";
        entry("key-terminal", "Key Terminal",
              "xterm -T \"Key Terminal\" -e sh -c \"stty raw -echo; exec dd bs=1 of='" +
                  terminalKeys + "' 2>/dev/null\"");
        entry("probe-desk", "Probe Desk",
              "sh -c \"exec '" + kwtest::programPath("kwprobe") + "' > '" + probeOut + "'\"");
    }
    void TearDown() override {
        for (const char16_t* cls : {u"XTerm", u"kwProbe"}) closeAll(cls);
        UserRoad::TearDown();
    }

    void entry(const std::string& id, const std::string& name, const std::string& exec) {
        kwtest::writeHostFile(kwtest::xdgDataHome(root) + "/applications/" + id + ".desktop",
                              "[Desktop Entry]\nType=Application\nName=" + name +
                                  "\nExec=" + exec + "\n");
    }
    std::string mirrored(const std::string& name) const {
        return root.path + "/Windows/Start Menu/Programs/" + name + ".lnk";
    }
    // Starts a program from its mirrored shortcut and waits until its window is in front.
    plat::Window startFromMenu(const std::string& name, const std::u16string& cls) {
        std::u16string shortcut = u"\\Windows\\Start Menu\\Programs\\" +
                                  std::u16string(name.begin(), name.end()) + u".lnk";
        EXPECT_TRUE(plat::shellExecute(shortcut, u"")) << name;
        plat::Window w = plat::kNoWindow;
        EXPECT_TRUE(kwtest::waitFor([&] {
            w = plat::getForegroundWindow();
            return w != plat::kNoWindow && plat::getClassName(w) == cls;
        }, 15000)) << name << " did not come to the front";
        return w;
    }
    // Closes every window of the class as a user would.
    void closeAll(const std::u16string& cls) {
        for (int round = 0; round < 5; ++round) {
            plat::Window w = plat::findWindowByClass(cls);
            if (w == plat::kNoWindow) return;
            plat::postMessage(w, plat::WM_CLOSE, 0, 0);
            kwtest::waitFor([&] { return plat::findWindowByClass(cls) != w; }, 3000);
        }
    }
    void learnAndAssign(const QString& app, const QString& action, const std::u16string& cls) {
        auto* apps = control<QComboBox>("appList");
        ASSERT_NE(apps, nullptr);
        pick(apps, app);
        pick(control<QComboBox>("pressBox"), action);
        // Storing into an application without a profile starts it from its shortcut once.
        tapSave(0);
        EXPECT_TRUE(pumpUntil([&] { return plat::findWindowByClass(cls) == plat::kNoWindow; },
                              8000))
            << "the application started for its identity was not closed";
    }

    static kwtest::WindowManager wm;
    std::string probeOut, terminalKeys;
};

kwtest::WindowManager DesktopRoad::wm;

TEST_F(DesktopRoad, EachDesktopApplicationGetsItsOwnButtonAndTheDefaultServesTheRest) {
    ASSERT_TRUE(kwtest::waitFor([&] {
        return kwtest::hostExists(mirrored("Key Terminal")) &&
               kwtest::hostExists(mirrored("Probe Desk"));
    }, 10000)) << "the desktop entries were not mirrored into the Start Menu: "
               << kwtest::readHostFile(hostLog);

    ASSERT_NE(startKeyWarden(), nullptr);
    auto* apps = control<QComboBox>("appList");
    ASSERT_NE(apps, nullptr);
    EXPECT_GE(apps->findText(QStringLiteral("Key Terminal")), 0);
    EXPECT_GE(apps->findText(QStringLiteral("Probe Desk")), 0);

    learnAndAssign(QStringLiteral("Key Terminal"), QStringLiteral("<Page down>"), u"XTerm");
    if (HasFatalFailure()) return;
    learnAndAssign(QStringLiteral("Probe Desk"), QStringLiteral("<Page up>"), u"kwProbe");
    if (HasFatalFailure()) return;
    pick(apps, QStringLiteral("*<Default>"));
    pick(control<QComboBox>("pressBox"), QStringLiteral("<Scroll line end>"));
    tapSave(0);
    tapDone();
    if (HasFatalFailure()) return;

    // Each profile knows its program by the path the started program ran from.
    auto terminal = profileParts(kwtest::readHostFile(dataFolder + "/Key_Terminal.cfg"));
    auto probeDesk = profileParts(kwtest::readHostFile(dataFolder + "/Probe_Desk.cfg"));
    auto defaults = profileParts(kwtest::readHostFile(dataFolder + "/default.cfg"));
    ASSERT_GE(terminal.size(), 34u);
    ASSERT_GE(probeDesk.size(), 34u);
    ASSERT_GE(defaults.size(), 2u);
    std::string xterm = std::filesystem::canonical("/usr/bin/xterm").string();
    EXPECT_EQ(terminal[1], "S6");
    EXPECT_EQ(terminal[33], "\xA7\xA7XTerm\xA7" + xterm + "\xA7Key Terminal");
    EXPECT_EQ(probeDesk[1], "S5");
    EXPECT_EQ(probeDesk[33], probeIdentity());
    EXPECT_EQ(defaults[1], "S8");

    // The terminal receives Page Down for button 1.
    startFromMenu("Key Terminal", u"XTerm");
    if (HasFatalFailure()) return;
    pump(500);  // its shell sets the terminal to raw
    holdKey("XF86Launch1", 100);
    EXPECT_TRUE(pumpUntil([&] { return kwtest::readHostFile(terminalKeys) == "\x1b[6~"; }, 8000))
        << "terminal got: " << ::testing::PrintToString(kwtest::readHostFile(terminalKeys))
        << "\nlog: " << kwtest::readHostFile(logFile);
    closeAll(u"XTerm");

    // The probe receives Page Up for the same button.
    startFromMenu("Probe Desk", u"kwProbe");
    if (HasFatalFailure()) return;
    holdKey("XF86Launch1", 100);
    EXPECT_TRUE(pumpUntil([&] {
        return kwtest::readHostFile(probeOut).find("key press Prior ") != std::string::npos;
    }, 8000)) << "probe got: " << kwtest::readHostFile(probeOut)
              << "\nlog: " << kwtest::readHostFile(logFile);
    closeAll(u"kwProbe");

    // A program without a profile of its own gets the default's End.
    std::string other = root.path + "/otherprobe";
    std::filesystem::copy_file(kwtest::binPath("kwprobe"), other);
    Helper third;
    third.child = kwtest::spawn(other, {"Other", "kwOther"}, true);
    third.lines.child = &third.child;
    ASSERT_FALSE(third.lines.await("ready ", 10000).empty());
    ASSERT_TRUE(kwtest::waitFor([&] {
        return plat::getClassName(plat::getForegroundWindow()) == u"kwOther";
    }, 5000));
    std::size_t at = 0;
    holdKey("XF86Launch1", 100);
    std::string line = third.lines.await("key press ", 8000, &at);
    EXPECT_EQ(line.substr(0, std::min<std::size_t>(line.size(), 14)), "key press End ")
        << ::testing::PrintToString(third.lines.seen) << "\nlog: " << kwtest::readHostFile(logFile);
    kwtest::stop(third.child);
}

// Assigning "<Page down>" to button 1's press of an application, saved and taken over by the
// service when keyWarden closes: the application then receives Page Down for button 1.
TEST_F(UserRoad, PageDownAssignedInKeyWardenReachesTheApplication) {
    ASSERT_NE(startKeyWarden(), nullptr);
    ASSERT_TRUE(logHas("keyWARDEN started"));
    chooseProbe();
    // Button 1 is the part shown first; the press box offers the action by its name.
    auto* pressBox = control<QComboBox>("pressBox");
    ASSERT_NE(pressBox, nullptr);
    pick(pressBox, QStringLiteral("<Page down>"));
    // Storing into an application without a profile starts it once to learn who it is.
    tapSave(0);
    EXPECT_TRUE(pumpUntil([&] { return startedProbe() == plat::kNoWindow; }, 5000))
        << "the application started for its identity was closed";
    EXPECT_FALSE(kwtest::hostExists(dataFolder + "/Probe.cfg")) << "nothing is written before done";
    tapDone();
    if (HasFatalFailure()) return;

    std::vector<std::string> parts = profileParts(kwtest::readHostFile(dataFolder + "/Probe.cfg"));
    ASSERT_GE(parts.size(), 34u) << "Probe.cfg was not written whole";
    EXPECT_EQ(parts[0], "0");
    EXPECT_EQ(parts[1], "S6") << "button 1, press";
    for (int field = 1; field < 30; ++field) EXPECT_EQ(parts[1 + field], "") << field;
    EXPECT_EQ(parts[33], probeIdentity());
    EXPECT_TRUE(kwtest::hostExists(dataFolder + "/default.cfg"))
        << "the default profile is written when the user turns from it";

    startProbe();
    ASSERT_FALSE(HasFatalFailure());
    std::size_t at = 0;
    holdKey("XF86Launch1", 100);
    std::string line = probe.lines.await("key press ", 5000, &at);
    EXPECT_EQ(line.substr(0, std::min<std::size_t>(line.size(), 15)), "key press Next ")
        << "got: " << ::testing::PrintToString(probe.lines.seen)
        << "\nlog: " << kwtest::readHostFile(logFile);
    // One press, one key: nothing else follows.
    EXPECT_TRUE(probe.lines.await("key press ", 1000, &at).empty())
        << ::testing::PrintToString(probe.lines.seen);
}

// The logging switch: the service logs on from an earlier keyWarden (SetUp switched it on);
// a new keyWarden shows that on its About icon, and one tap turns both programs off, the next
// both on again, also after keyWarden closed and started anew.
TEST_F(UserRoad, LoggingSwitchLeavesBothProgramsAlikeAcrossARestart) {
    auto aboutIcon = [] {
        QTabWidget* tabs = kw::frameTabs();
        QTabBar* bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
        return tabs->currentWidget()->findChild<QToolButton*>(QStringLiteral("control1019"));
    };
    auto servicePresses = [&] {
        auto lines = logMessages();
        return std::count(lines.begin(), lines.end(), std::string("key: C1, up: 1"));
    };
    ASSERT_NE(startKeyWarden(), nullptr);
    QToolButton* icon = aboutIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(kw::logging) << "keyWarden starts in the service's state";
    EXPECT_TRUE(icon->isChecked()) << "the icon shows that logging is on";

    QTest::mouseClick(icon, Qt::LeftButton);
    EXPECT_FALSE(kw::logging);
    EXPECT_FALSE(icon->isChecked());
    ASSERT_TRUE(kwtest::waitFor([] { return !kw::readServiceLogging(); }, 5000));
    auto before = servicePresses();
    holdKey("XF86Launch1", 100);
    pump(1500);
    EXPECT_EQ(servicePresses(), before) << "the service still logs";

    QTest::mouseClick(icon, Qt::LeftButton);
    EXPECT_TRUE(kw::logging);
    ASSERT_TRUE(kwtest::waitFor([] { return kw::readServiceLogging(); }, 5000));
    holdKey("XF86Launch1", 100);
    EXPECT_TRUE(pumpUntil([&] { return servicePresses() == before + 1; }, 5000))
        << kwtest::readHostFile(logFile);

    tapDone();
    if (HasFatalFailure()) return;
    ASSERT_NE(startKeyWarden(), nullptr);
    EXPECT_TRUE(kw::logging);
    icon = aboutIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->isChecked());
}

// A macro recorded through the Macros dialog (Record, button 4, touches, button 4), named by the
// user and assigned to button 2's hold: holding button 2 plays the touches into the application
// with their pauses.
TEST_F(UserRoad, MacroRecordedInKeyWardenPlaysWhenButtonTwoIsHeld) {
    ASSERT_NE(startKeyWarden(), nullptr);
    chooseProbe();
    auto* button2 = control<QToolButton>("button2");
    ASSERT_NE(button2, nullptr);
    QTest::mouseClick(button2, Qt::LeftButton);
    auto* holdBox = control<QComboBox>("holdBox");
    ASSERT_NE(holdBox, nullptr);
    pick(holdBox, QStringLiteral("{Macro}"));

    // Quarter pixels: a touch at (100, 200), a move to (120, 220) after 300 ms, the lift
    // after another 400 ms.
    const std::string touches = "3 400 800\n3 480 880 300\n1 480 880 400\n";
    std::string macroBytes;
    bool dialogSeen = false;
    kwtest::whenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (dialog == nullptr || dialog->objectName() != QStringLiteral("macrosDialog")) return;
        dialogSeen = true;
        recordAndName(dialog, touches, macroBytes);
        if (dialog->isVisible()) {
            // A failed step must not leave the test waiting in the dialog.
            kwtest::answerMessage(QMessageBox::Yes, nullptr, dialog);
            dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        }
    });
    // The save symbol first makes the profile, then asks for the macro.
    tapSave(2);
    ASSERT_TRUE(dialogSeen) << "the Macros dialog did not open";
    if (HasFatalFailure()) return;
    EXPECT_EQ(holdBox->currentText(), QStringLiteral("{Macro} probeTaps"));
    tapDone();
    if (HasFatalFailure()) return;

    std::vector<std::string> parts = profileParts(kwtest::readHostFile(dataFolder + "/Probe.cfg"));
    ASSERT_GE(parts.size(), 34u) << "Probe.cfg was not written whole";
    EXPECT_EQ(parts[1 + 5], "MCprobeTaps.mac") << "button 2, hold";
    EXPECT_EQ(parts[33], probeIdentity());

    // The application the recording opened is closed; the user's own copy is in front.
    stopStartedProbes();
    startProbe();
    ASSERT_FALSE(HasFatalFailure());
    holdKey("XF86Launch2", 2500);
    std::size_t at = 0;
    std::string pressLine = probe.lines.await("button press 1 ", 8000, &at);
    ASSERT_FALSE(pressLine.empty()) << "no touch was played: " << ::testing::PrintToString(probe.lines.seen)
                                    << "\ntapShim: " << kwtest::readHostFile(root.path + "/tapShim.log")
                                    << "\nlog: " << kwtest::readHostFile(logFile);
    PointerEvent down = parsePointer(pressLine);
    EXPECT_EQ(down.x, 100);
    EXPECT_EQ(down.y, 200);
    std::string moveLine = probe.lines.await("motion 120 220 ", 5000, &at);
    ASSERT_FALSE(moveLine.empty()) << ::testing::PrintToString(probe.lines.seen);
    std::string upLine = probe.lines.await("button release 1 ", 5000, &at);
    ASSERT_FALSE(upLine.empty()) << ::testing::PrintToString(probe.lines.seen);
    PointerEvent move = parsePointer(moveLine), up = parsePointer(upLine);
    EXPECT_EQ(up.x, 120);
    EXPECT_EQ(up.y, 220);
    // The recorded pauses, with room for a loaded machine.
    long long firstPause = (move.t - down.t) / 1000, secondPause = (up.t - move.t) / 1000;
    EXPECT_GE(firstPause, 220);
    EXPECT_LE(firstPause, 1300);
    EXPECT_GE(secondPause, 300);
    EXPECT_LE(secondPause, 1400);
    std::string tapLog = kwtest::readHostFile(root.path + "/tapShim.log");
    EXPECT_NE(tapLog.find("macro openApp: Probe"), std::string::npos) << tapLog;
    EXPECT_NE(tapLog.find("macro: elements:3, x:400, y:800"), std::string::npos) << tapLog;
}

}  // namespace
