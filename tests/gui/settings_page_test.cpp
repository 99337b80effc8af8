// The Settings page in keyWarden's real main window on Xvfb, beside the real device host and,
// where the service matters, the real keyRouter: its texts in each language, the slider and
// the language list, learning a button's code from a real key press, and switching a button
// off.
//
// Qt first: Xlib's macros (None, Bool, KeyPress) would break Qt's headers.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "e2e/devhost_fixture.h"

#include <sstream>

#include "plat/registry.h"
#include "plat/window.h"
#include "settings/app_state.h"
#include "settings/frame.h"
#include "settings/pictures.h"
#include "settings/page_layout.h"
#include "settings/platform_pump.h"
#include "settings/settings_page.h"
#include "shared/hotkeys.h"
#include "shared/settings.h"
#include "support/evdev.h"

namespace {

// A process can have only one QApplication, so every test shares this one. The X server has to run
// before it is constructed, because the constructor connects to the display. argc and argv are
// static because Qt keeps referring to them for as long as the application object lives.
QApplication& application() {
    static int argc = 1;
    static char name[] = "settings_page_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        kwtest::sharedXServer();
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The hot keys the device host holds for one window: code -> count.
std::map<std::uint32_t, int> hotKeysOf(plat::Window window) {
    // The holdings are read through a separate lister process, so what counts is what the device
    // host reports, not what this process believes it registered.
    kwtest::Child lister = kwtest::spawn(kwtest::binPath("kwhotkeys"), {}, true);
    std::string line = kwtest::readLineContaining(lister, "OK", 5000);
    kwtest::waitExit(lister, 5000);
    std::map<std::uint32_t, int> out;
    // The first three characters, "OK ", are skipped; a line with nothing behind them gives an
    // empty map.
    std::stringstream entries(line.size() > 3 ? line.substr(3) : "");
    std::string entry;
    while (std::getline(entries, entry, ',')) {
        unsigned long w = 0, id = 0, mods = 0, vk = 0;
        // An entry reads window:id:modifiers:code in decimal. For window 7, "7:1:0:196" adds one
        // to code 196 (0xC4), while entries of other windows are passed over.
        if (std::sscanf(entry.c_str(), "%lu:%lu:%lu:%lu", &w, &id, &mods, &vk) == 4 && w == window)
            ++out[static_cast<std::uint32_t>(vk)];
    }
    return out;
}

std::uint32_t registryDword(const char16_t* name) {
    plat::RegKey key;
    // This value comes back when the key does not open, and it differs from every value the tests
    // expect.
    std::uint32_t value = 0xFFFFFFFFu;
    if (plat::regOpenKey(plat::RegRoot::currentUser, kw::kProductKey, key)) {
        plat::regGetDword(key, name, value);
        plat::regCloseKey(key);
    }
    return value;
}

// Answers the next message box with the given button and keeps its text.
void answerNextMessageBox(QMessageBox::StandardButton answer, QString* text) {
    // Call this before the click that opens the box: the click returns only after the box is
    // closed, so the answer has to come from a timer running inside the box's own event loop. It
    // tries again every 50 ms until a message box is the active modal window, and the string
    // behind text must live that long.
    QTimer::singleShot(50, [answer, text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            answerNextMessageBox(answer, text);  // not open yet
            return;
        }
        // The text is read before the click, because the click closes the box. Callers that do not
        // need the text pass null.
        if (text) *text = box->text();
        box->button(answer)->click();
    });
}

// The page runs inside the test process and keeps its state in globals of the kw namespace, which
// outlive a single test. SetUp therefore puts them back to their defaults, while the device host
// and keyRouter are separate processes that are started and stopped around each test.
class SettingsPageTest : public kwtest::DevhostTest {
protected:
    void SetUp() override {
        application();
        DevhostTest::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so it has to be checked
        // here before going on.
        if (HasFatalFailure()) return;
        // The program folder appears some time after the device host starts; the folders are
        // resolved only once it is there.
        ASSERT_TRUE(kwtest::waitFor(
            [&] { return std::filesystem::exists(root.path + "/Program Files/keyWARDEN"); }, 5000));
        kw::settings = kw::Settings{};
        kw::resolveFolders();
        kw::initButtonKeyTable(kw::kSettingsTableLength);
        kw::appState = kw::SettingsAppState{};
        kw::settingsPageState = kw::SettingsPageState{};
    }
    void TearDown() override {
        // A test that ended while learning still holds the keys. They are given back first, while
        // the main window whose id is passed still exists.
        if (kw::settingsPageState.learning) kw::setLearningKeys(kw::appState.mainWindowId, false);
        delete kw::appState.mainWindow;
        QApplication::processEvents();
        // Only tests that called startRouter have a process to stop here, and it is stopped before
        // the base class takes down its part.
        if (router.pid > 0) kwtest::stop(router);
        DevhostTest::TearDown();
    }

    // The main window with the Settings page shown.
    QWidget* openSettingsPage() {
        QWidget* window = kw::createMainWindow();
        EXPECT_NE(window, nullptr);
        if (!window) return nullptr;
        kw::servePlatformMessages(window);
        // Tab 1 is the Settings page.
        kw::frameTabs()->setCurrentIndex(1);
        QApplication::processEvents();
        return kw::appState.settingsPage;
    }

    // Finds a control of the page by its number, so 1037 becomes the object name "control1037".
    // The result is null when the name or the widget type does not match, and most callers use it
    // unchecked.
    template <typename T = QWidget>
    T* control(int id) {
        return kw::appState.settingsPage->findChild<T*>(QStringLiteral("control%1").arg(id));
    }
    QString codeShown() { return control<QLabel>(1037)->text(); }

    // Waits for two things in turn: the service's window, then its hot key 0xC5. The window alone
    // is not enough, because the tests go on to compare the keys the service holds.
    plat::Window startRouter() {
        router = kwtest::spawn(kwtest::binPath("keyRouter"), {});
        plat::Window window = plat::kNoWindow;
        EXPECT_TRUE(kwtest::waitFor(
            [&] { return (window = plat::findWindow(u"keyROUTERCls", u"keyWarden")) != 0; }, 15000));
        EXPECT_TRUE(kwtest::waitFor([&] { return hotKeysOf(window).count(0xC5) == 1; }, 10000));
        return window;
    }

    // Pumps Qt's loop until pred holds.
    template <typename Pred>
    bool settle(Pred pred, int ms) {
        return kwtest::waitFor(
            [&] {
                // The page lives in this process, so its events are handled only when this loop
                // runs them. Each round takes at most about 20 ms before pred is asked again.
                QApplication::processEvents(QEventLoop::AllEvents, 20);
                return pred();
            },
            ms);
    }

    kwtest::Child router;
};

TEST_F(SettingsPageTest, LabelsAndTheUnmapQuestionFollowTheLanguage) {
    struct Case {
        int lang;
        const char* holdDelay;
        const char* language;
        const char* learning;
        const char* code;
        const char* question;
    };
    // The Spanish row has Spanish labels but expects the English question.
    const Case cases[] = {
        {0, "Hold Delay:", "Language:", "Learning mode:", "Code:",
         "Do you really want to disable this button? Can be remapped later."},
        {1, "Haltedauer:", "Sprache:", "Lernmodus:", "Code:",
         "Wollen Sie diesen Button wirchlich deaktivieren? Er kann später erneut gemappt werden."},
        {2, "Retardo de mantener:", "Idioma:", "Aprender el modo:", "Código:",
         "Do you really want to disable this button? Can be remapped later."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        // The language is set before the page is opened, and the window is deleted at the end of
        // each round, so every language gets a newly built page.
        kw::settings.lang = c.lang;
        ASSERT_NE(openSettingsPage(), nullptr);
        EXPECT_EQ(control<QLabel>(1026)->text(), QString::fromUtf8(c.holdDelay));
        EXPECT_EQ(control<QLabel>(1021)->text(), QString::fromUtf8(c.language));
        EXPECT_EQ(control<QLabel>(1042)->text(), QString::fromUtf8(c.learning));
        // The "Code:" label is searched for by its text among all labels of the page instead of by
        // a control number.
        bool codeLabel = false;
        for (QLabel* l : kw::appState.settingsPage->findChildren<QLabel*>())
            codeLabel = codeLabel || l->text() == QString::fromUtf8(c.code);
        EXPECT_TRUE(codeLabel);
        if (c.lang == 1) {
            EXPECT_TRUE(control<QLabel>(1057)->text().startsWith(QStringLiteral("Ersetzt default")));
        }

        QString asked;
        // Armed before the click, which does not return until the question has been answered.
        answerNextMessageBox(QMessageBox::No, &asked);
        control<QToolButton>(1058)->click();
        EXPECT_EQ(asked, QString::fromUtf8(c.question));
        EXPECT_EQ(codeShown(), QStringLiteral("0xC1")) << "No changes nothing";
        EXPECT_EQ(kw::buttonKeyTable.entry(1), 0xC1u);
        delete kw::appState.mainWindow;
        QApplication::processEvents();
    }
}

TEST_F(SettingsPageTest, SliderAndLanguageListShowTheSettings) {
    struct Case {
        int delay, lang;
    };
    // Both ends of the slider's range and its middle, each with a different language.
    for (Case c : {Case{0, 0}, Case{1700, 2}, Case{850, 1}}) {
        SCOPED_TRACE(c.delay);
        kw::settings.delay = c.delay;
        kw::settings.lang = c.lang;
        ASSERT_NE(openSettingsPage(), nullptr);
        auto* slider = control<QSlider>(1015);
        EXPECT_EQ(slider->minimum(), 0);
        EXPECT_EQ(slider->maximum(), 1700);
        EXPECT_EQ(slider->value(), c.delay);
        auto* list = control<QComboBox>(1022);
        ASSERT_EQ(list->count(), 3);
        EXPECT_EQ(list->itemText(0), QStringLiteral("English"));
        EXPECT_EQ(list->itemText(1), QStringLiteral("Deutsch"));
        EXPECT_EQ(list->itemText(2), QString::fromUtf8("Español"));
        EXPECT_EQ(list->currentIndex(), c.lang);
        EXPECT_EQ(codeShown(), QStringLiteral("0xC1"));

        // The done button's share: the page's values become the settings.
        slider->setValue(1234);
        list->setCurrentIndex(1);
        // Until this call the new values exist only in the controls. Language 1 also changes the
        // help prefix to the German page, which is checked below. The next round sets delay and
        // language again before it opens a page.
        kw::applySettingsPage();
        EXPECT_EQ(kw::settings.delay, 1234);
        EXPECT_EQ(kw::settings.lang, 1);
        EXPECT_EQ(kw::appState.helpPrefix, u"file:keyWarden_de.htm#");
        delete kw::appState.mainWindow;
        QApplication::processEvents();
    }
}

TEST_F(SettingsPageTest, TappingAButtonHighlightsItAndShowsItsCode) {
    // A code other than the default, so that showing 0xB7 proves the page reads the table. Buttons
    // count from 1 in the table and from 0 in pictures and learnPart: button 3 is entry(3),
    // control 1033, picture 2 and learnPart 2.
    kw::buttonKeyTable.entry(3) = 0xB7;
    ASSERT_NE(openSettingsPage(), nullptr);
    auto* first = control<QToolButton>(1031);
    auto* third = control<QToolButton>(1033);
    // The first button is highlighted as soon as the page opens.
    EXPECT_EQ(kw::pictureOf(first), kw::buttonPicture(0, true));
    third->click();
    EXPECT_EQ(codeShown(), QStringLiteral("0xB7"));
    EXPECT_EQ(kw::pictureOf(first), kw::buttonPicture(0, false));
    EXPECT_EQ(kw::pictureOf(third), kw::buttonPicture(2, true));
    EXPECT_EQ(kw::settingsPageState.learnPart, 2);

    // The highlighted button again: nothing changes, not even the code shown.
    control<QLabel>(1037)->setText(QStringLiteral("marker"));
    third->click();
    EXPECT_EQ(codeShown(), QStringLiteral("marker"));
}

TEST_F(SettingsPageTest, LearningTakesAPressedKeyAndGivesTheKeysBackToTheService) {
    // The service runs first and holds its keys, so that learning really has to take them away
    // from it.
    plat::Window service = startRouter();
    ASSERT_NE(openSettingsPage(), nullptr);
    control<QToolButton>(1033)->click();  // button 3
    control<QToolButton>(1043)->click();  // start learning
    // Start (1043) and stop (1044) take turns: only one of them is visible at a time.
    EXPECT_TRUE(control<QToolButton>(1044)->isVisible());
    EXPECT_FALSE(control<QToolButton>(1043)->isVisible());
    // 0x20 to 0xCF are 0xCF - 0x20 + 1 = 0xB0 codes, that is 176. The map has one element per
    // code, so its size is the number of different codes held.
    ASSERT_TRUE(kwtest::waitFor([&] { return hotKeysOf(kw::appState.mainWindowId).size() == 0xB0; }, 10000))
        << "every code 0x20..0xCF is taken while learning";
    for (const auto& [code, count] : hotKeysOf(service)) EXPECT_LT(code, 0x20u) << "the service still holds " << code;

    // A real press of the key that sends 0xC4 reaches the page through the device host.
    tap("XF86Launch4");
    ASSERT_TRUE(settle([&] { return codeShown() == QStringLiteral("0xC4"); }, 5000)) << codeShown().toStdString();
    EXPECT_EQ(kw::buttonKeyTable.entry(3), 0xC4u);
    EXPECT_EQ(kw::settings.remapped, 1);

    control<QToolButton>(1044)->click();  // stop learning
    EXPECT_TRUE(control<QToolButton>(1043)->isVisible());
    // After the stop click both the changed mark and the new code are in the registry, where
    // another process can read them.
    EXPECT_EQ(registryDword(u"remapped"), 1u);
    EXPECT_EQ(registryDword(u"button3"), 0xC4u);
    // The service took its keys again, with button 3's new code.
    EXPECT_TRUE(kwtest::waitFor([&] { return hotKeysOf(kw::appState.mainWindowId).empty(); }, 10000));
    // 0xC4 has replaced 0xC3 as button 3's code, so the old one must be gone while button 1 keeps
    // 0xC1. The service registers its keys in its own process, hence the wait.
    EXPECT_TRUE(kwtest::waitFor(
        [&] {
            auto keys = hotKeysOf(service);
            return keys.count(0xC4) == 1 && keys.count(0xC1) == 1 && keys.count(0xC3) == 0;
        },
        10000));
}

// A button whose key X cannot carry (KEY_MACRO3, 0xC7 by the default table) on a device the
// device host reads; a pipe stands in for the device node.
TEST_F(SettingsPageTest, LearningTakesAButtonOfAnEvdevDevice) {
    kwtest::EvdevPipe buttons = kwtest::makeEvdevPipe(root.path + "/buttons");
    kwtest::setEvdevButtons(buttons.path);
    // The device host is started anew after the button device has been set, and before the page
    // opens and takes its keys.
    restartDevhost();
    ASSERT_NE(openSettingsPage(), nullptr);
    control<QToolButton>(1032)->click();  // button 2
    control<QToolButton>(1043)->click();  // start learning
    // The key must not be played before all codes are taken, or it could arrive while nobody holds
    // 0xC7.
    ASSERT_TRUE(kwtest::waitFor([&] { return hotKeysOf(kw::appState.mainWindowId).size() == 0xB0; }, 10000));
    ASSERT_TRUE(kwtest::plugIn(buttons));
    ASSERT_TRUE(kwtest::play(buttons, kwtest::keyRecording(KEY_MACRO3, {{0, 30}})));
    ASSERT_TRUE(settle([&] { return codeShown() == QStringLiteral("0xC7"); }, 5000)) << codeShown().toStdString();
    EXPECT_EQ(kw::buttonKeyTable.entry(2), 0xC7u);
    kwtest::unplug(buttons);
}

TEST_F(SettingsPageTest, ARestartedDeviceHostGetsTheLearningKeysBackAndTheyStayTaken) {
    plat::Window service = startRouter();
    ASSERT_NE(openSettingsPage(), nullptr);
    control<QToolButton>(1033)->click();  // button 3
    control<QToolButton>(1043)->click();  // start learning
    // Learning has to be complete before the crash, so that the same 0xB0 codes can be expected
    // back afterwards.
    ASSERT_TRUE(kwtest::waitFor([&] { return hotKeysOf(kw::appState.mainWindowId).size() == 0xB0; }, 10000));

    crashDevhost();
    // Both programs come back by themselves; what learning took stays with it.
    ASSERT_TRUE(settle([&] { return hotKeysOf(kw::appState.mainWindowId).size() == 0xB0; }, 10000))
        << hotKeysOf(kw::appState.mainWindowId).size();
    // 0x0D lies below the learning range, so the service may hold it even now. Its return shows
    // that the service has registered again, and only then does the check below, that it took
    // nothing from 0x20 upwards, say anything.
    EXPECT_TRUE(settle([&] { return hotKeysOf(service).count(0x0D) == 1; }, 10000))
        << "the service's key outside the learning range";
    for (const auto& [code, count] : hotKeysOf(service)) EXPECT_LT(code, 0x20u) << "the service holds " << code;

    // Being listed is not enough: a real key press also has to reach the page through the
    // restarted host.
    tap("XF86Launch4");
    EXPECT_TRUE(settle([&] { return codeShown() == QStringLiteral("0xC4"); }, 5000)) << codeShown().toStdString();
}

TEST_F(SettingsPageTest, UnmappingReleasesTheButtonOnTheServiceAndClearsItsCode) {
    plat::Window service = startRouter();
    ASSERT_NE(openSettingsPage(), nullptr);
    control<QToolButton>(1032)->click();  // button 2
    // The text of the question is checked in the language test, so only the answer matters here.
    answerNextMessageBox(QMessageBox::Yes, nullptr);
    control<QToolButton>(1058)->click();
    EXPECT_EQ(codeShown(), QStringLiteral("0x00"));
    // A code of 0 in the table means that the button has no key.
    EXPECT_EQ(kw::buttonKeyTable.entry(2), 0u);
    EXPECT_EQ(kw::settings.remapped, 1);
    // The service lets go of the key in its own process, so this has to be waited for. Button 1's
    // key, checked next, shows that only the one button was released.
    EXPECT_TRUE(kwtest::waitFor([&] { return hotKeysOf(service).count(0xC2) == 0; }, 5000));
    EXPECT_EQ(hotKeysOf(service).count(0xC1), 1);
}

}  // namespace
