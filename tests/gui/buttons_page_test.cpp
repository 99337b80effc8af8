// The Buttons page driven as a user drives it: save symbols, the unsaved-changes question, the
// device picture and its pad, switching profiles, deleting a profile, the done button; and
// screenshots of the page in the three languages at the device's size.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <map>

#include "buttons_gui_fixture.h"
#include "settings/buttons_page.h"
#include "settings/page_layout.h"
#include "settings/pictures.h"

namespace {

using namespace kwtest;

// A profile file: the flags digit, then fields 0 to 31 each ended by a zero byte.
std::string profileFile(char flags, const std::map<int, std::string>& fields) {
    std::string file(1, flags);
    for (int n = 0; n < 32; ++n) {
        auto found = fields.find(n);
        if (found != fields.end()) file += found->second;
        file += '\0';
    }
    return file;
}

std::string savedField(const std::string& name, int n) {
    std::string file = readHostFile(dataFile(name));
    kw::ProfileBuffer buffer;
    kw::loadProfileImage(buffer, std::span(reinterpret_cast<const std::uint8_t*>(file.data()),
                                           file.size()));
    return std::string(kw::getProfileField(buffer, n));
}

struct ButtonsPageTest : ::testing::Test {
    QWidget* page = nullptr;

    void SetUp() override {
        resetDevice();
        addShortcut("Notes.lnk");
        addShortcut("Office\\Calendar.lnk");
    }
    void TearDown() override { delete page; }

    void open(QSize size = QSize(240, 290)) {
        page = kw::createButtonsPage(nullptr);
        page->resize(size);
        page->show();
        kw::layoutPage(page);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
    }
    template <typename T>
    T* find(const char* name) {
        T* found = page->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QComboBox* box(int kind) {
        static const char* names[] = {"pressBox", "doubleClickBox", "holdBox"};
        return find<QComboBox>(names[kind]);
    }
    // The user picks an entry of a combo box.
    void choose(QComboBox* combo, const QString& entry) {
        int index = combo->findText(entry);
        ASSERT_GE(index, 0) << entry.toStdString();
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    int saveSymbol(int kind) {
        return kw::pictureOf(find<QToolButton>(QString("save%1").arg(kind).toLatin1()));
    }
    // A tap at picture pixel (x, y) of the pad, y past 29 below it, given to the widget that is
    // under that point as a real tap would be.
    void tapPad(int x, int y) {
        QLabel* pad = find<QLabel>("pad");
        // The first screen pixel that maps back onto picture pixel (x, y).
        QPoint at((x * pad->width() + 69) / 70, (y * pad->height() + 29) / 30);
        QPoint onPage = pad->mapTo(page, at);
        QWidget* under = page->childAt(onPage);
        if (under == nullptr) under = page;
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(page, onPage));
    }
};

// A drop-down list is a window of its own: it must take the page's face at every size (on a
// large phone screen it kept the small unscaled one).
TEST_F(ButtonsPageTest, DropDownListsUseThePagesScaledFont) {
    for (QSize size : {QSize(240, 290), QSize(720, 870)}) {
        SCOPED_TRACE(size.width());
        delete page;
        open(size);
        for (const char* name : {"appList", "pressBox"}) {
            QComboBox* list = find<QComboBox>(name);
            ASSERT_NE(list, nullptr);
            list->showPopup();
            EXPECT_EQ(list->view()->font().pixelSize(), page->font().pixelSize()) << name;
            list->hidePopup();
        }
    }
}

TEST_F(ButtonsPageTest, SaveSymbolStoresTheChoiceOnlyWhenChanged) {
    open();
    EXPECT_EQ(saveSymbol(0), kw::kPictureSaved);
    choose(box(0), "<Scroll up>");
    EXPECT_EQ(saveSymbol(0), kw::kPictureUnsaved);
    find<QToolButton>("save0")->click();
    EXPECT_EQ(saveSymbol(0), kw::kPictureSaved);
    EXPECT_EQ(kw::getProfileField(kw::defaultProfile, 0), "S1");

    // A blue symbol stores nothing: the box's new text stays out of the profile.
    box(0)->setEditText("<Enter>");
    find<QToolButton>("save0")->click();
    EXPECT_EQ(kw::getProfileField(kw::defaultProfile, 0), "S1");

    // Typing counts as a change too.
    box(2)->setFocus();
    box(2)->lineEdit()->clear();
    QTest::keyClicks(box(2)->lineEdit(), "<page DOWN>");
    EXPECT_EQ(saveSymbol(2), kw::kPictureUnsaved);
    find<QToolButton>("save2")->click();
    EXPECT_EQ(kw::getProfileField(kw::defaultProfile, 2), "S6");
}

TEST_F(ButtonsPageTest, PadTapsSelectByTheRegionsAtEverySize) {
    writeHostFile(dataFile("default.cfg"),
                  profileFile('0', {{0, "A1"}, {15, "S5"}, {18, "S6"}, {21, "S7"}, {24, "S8"},
                                    {27, "S9"}}));
    struct Tap {
        int x, y;
        const char* press;  // what the press box shows afterwards
        int picture;
    };
    const Tap taps[] = {
        {30, 5, "<Page up>", 119},          {30, 10, "<Page up>", 119},
        {30, 33, "<Page up>", 119},  // below the strip under the pad
        {30, 31, "<Page down>", 120},  // the strip counts as the pad
        {20, 15, "<Scroll line begin>", 121}, {30, 32, "<Page down>", 120},
        {30, 25, "<Page down>", 120},       {30, 20, "<Page down>", 120},
        {20, 15, "<Scroll line begin>", 121}, {35, 15, "<Enter>", 123},
        {50, 15, "<Scroll line end>", 122},
    };
    for (QSize size : {QSize(240, 290), QSize(520, 640)}) {
        SCOPED_TRACE(size.width());
        open(size);
        EXPECT_EQ(box(0)->currentText(), "<Today Screen>");
        for (const Tap& tap : taps) {
            SCOPED_TRACE(testing::Message() << tap.x << "," << tap.y);
            tapPad(tap.x, tap.y);
            EXPECT_EQ(box(0)->currentText(), tap.press);
            EXPECT_EQ(find<QLabel>("pad")->property("pictureId").toInt(), tap.picture);
            EXPECT_FALSE(box(1)->isVisible());
            EXPECT_FALSE(box(2)->isVisible());
        }
        // Back to a hardware button: all three rows again.
        find<QToolButton>("button1")->click();
        EXPECT_EQ(box(0)->currentText(), "<Today Screen>");
        EXPECT_TRUE(box(1)->isVisible());
        EXPECT_EQ(find<QLabel>("pad")->property("pictureId").toInt(), kw::kPicturePad);
        delete page;
        page = nullptr;
    }
}

TEST_F(ButtonsPageTest, DisabledNavigationIgnoresPadTapsAndDisablesThePressRow) {
    writeHostFile(dataFile("default.cfg"), profileFile('0', {{15, "S5"}}));
    open();
    tapPad(30, 5);
    EXPECT_TRUE(box(0)->isEnabled());
    find<QCheckBox>("noNavigation")->click();
    EXPECT_FALSE(box(0)->isEnabled());
    tapPad(30, 25);
    EXPECT_EQ(find<QLabel>("pad")->property("pictureId").toInt(), 119);
}

TEST_F(ButtonsPageTest, UnsavedQuestionStoresIntoThePartStillSelectedOrDrops) {
    open();
    QString seen;
    choose(box(0), "<Enter>");
    answerMessage(QMessageBox::Yes, &seen);
    find<QToolButton>("button2")->click();
    EXPECT_EQ(seen, "keyWarden|You haven't saved changes. Do you want to save these now?");
    EXPECT_EQ(kw::getProfileField(kw::defaultProfile, 0), "S9");
    EXPECT_EQ(kw::getProfileField(kw::defaultProfile, 3), "");
    EXPECT_EQ(kw::pictureOf(find<QToolButton>("button2")), kw::buttonPicture(1, true));
    EXPECT_EQ(kw::pictureOf(find<QToolButton>("button1")), kw::buttonPicture(0, false));

    choose(box(0), "<Power>");
    answerMessage(QMessageBox::No);
    find<QToolButton>("button3")->click();
    EXPECT_EQ(kw::getProfileField(kw::defaultProfile, 3), "");
    EXPECT_EQ(kw::getProfileField(kw::defaultProfile, 6), "");
    EXPECT_EQ(saveSymbol(0), kw::kPictureSaved);
    EXPECT_EQ(kw::pictureOf(find<QToolButton>("button3")), kw::buttonPicture(2, true));
}

TEST_F(ButtonsPageTest, TurningToAnApplicationWritesTheDefaultProfileAndInheritsNavigation) {
    writeHostFile(dataFile("default.cfg"), profileFile('2', {}));
    std::filesystem::remove(dataFile("default.cfg"));
    open();
    EXPECT_FALSE(hostExists(dataFile("default.cfg")));
    QComboBox* apps = find<QComboBox>("appList");
    choose(apps, "Notes");
    EXPECT_TRUE(hostExists(dataFile("default.cfg")));
    EXPECT_FALSE(kw::appState.defaultSelected);
    EXPECT_TRUE(find<QCheckBox>("noDefaults")->isVisible());

    // The default profile with navigation disabled: an application without a profile shows it
    // checked, and is not written for that.
    choose(apps, "*<Default>");
    find<QCheckBox>("noNavigation")->click();
    choose(apps, "Notes");
    EXPECT_EQ(readHostFile(dataFile("default.cfg"))[0], '2');
    EXPECT_TRUE(find<QCheckBox>("noNavigation")->isChecked());
    choose(apps, "*<Default>");
    EXPECT_FALSE(hostExists(dataFile("Notes.cfg")));
    EXPECT_FALSE(find<QCheckBox>("noDefaults")->isVisible());
}

TEST_F(ButtonsPageTest, ApplicationAssignmentsAreSavedWhenTurningAwayAndMarked) {
    writeHostFile(dataFile("Calendar.cfg"), profileFile('0', {}));
    open();
    QComboBox* apps = find<QComboBox>("appList");
    choose(apps, "*Calendar");
    choose(box(1), "<Volume up>");
    find<QToolButton>("save1")->click();
    find<QCheckBox>("noDefaults")->click();
    choose(apps, "*<Default>");
    EXPECT_EQ(savedField("Calendar.cfg", 1), "V1");
    EXPECT_EQ(readHostFile(dataFile("Calendar.cfg"))[0], '1');
    EXPECT_EQ(apps->currentIndex(), 0);
    EXPECT_EQ(box(1)->currentText(), "");
}

TEST_F(ButtonsPageTest, DeletingAnApplicationProfileRemovesItsMarkAndReturnsToDefault) {
    writeHostFile(dataFile("Calendar.cfg"), profileFile('0', {{0, "S1"}}));
    kw::getAllConfig();
    open();
    QComboBox* apps = find<QComboBox>("appList");

    // An application without a profile has nothing to delete.
    choose(apps, "Notes");
    find<QToolButton>("deleteSymbol")->click();  // no question comes
    choose(apps, "*Calendar");
    EXPECT_EQ(box(0)->currentText(), "<Scroll up>");
    QString seen;
    answerMessage(QMessageBox::Yes, &seen);
    find<QToolButton>("deleteSymbol")->click();
    EXPECT_EQ(seen, "keyWarden|Do you really want to delete profile?");
    EXPECT_FALSE(hostExists(dataFile("Calendar.cfg")));
    EXPECT_GE(apps->findText("Calendar"), 1);
    EXPECT_EQ(apps->findText("*Calendar"), -1);
    EXPECT_EQ(apps->currentIndex(), 0);
    EXPECT_TRUE(kw::appState.defaultSelected);
    EXPECT_TRUE(kw::appState.currentProfile.empty());
    EXPECT_EQ(box(0)->currentText(), "");
}

TEST_F(ButtonsPageTest, DoneButtonSavesWhatWasStoredAndDropsTheRest) {
    open();
    choose(box(0), "<Scroll up>");
    find<QToolButton>("save0")->click();
    choose(box(1), "<Enter>");  // changed, never stored
    kw::applyButtonsPage();
    EXPECT_EQ(savedField("default.cfg", 0), "S1");
    EXPECT_EQ(savedField("default.cfg", 1), "");
}

// Whenever the rows are shown again from the profile (a cancelled document pick, the default
// profile deleted, "Disable default settings" ticked), they count as unchanged: a later save or
// "Yes" never stores the display form "{Macro} foo" as a program name.
TEST_F(ButtonsPageTest, RowsShownAgainFromTheProfileCountAsUnchanged) {
    struct Case {
        const char* name;
        const char* appEntry;  // nullptr: the default profile is edited
        std::function<void(ButtonsPageTest&)> act;
    };
    const Case cases[] = {
        {"document pick cancelled", nullptr,
         [](ButtonsPageTest& t) {
             t.choose(t.box(0), "{Document}");
             whenModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
             t.find<QToolButton>("save0")->click();
         }},
        {"default profile deleted", nullptr,
         [](ButtonsPageTest& t) {
             t.choose(t.box(0), "<Enter>");
             answerMessage(QMessageBox::Yes);
             t.find<QToolButton>("deleteSymbol")->click();
         }},
        {"default settings shown again", "*Calendar",
         [](ButtonsPageTest& t) {
             t.choose(t.box(0), "<Enter>");
             t.find<QCheckBox>("noDefaults")->click();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetDevice();
        addShortcut("Office\\Calendar.lnk");
        writeHostFile(dataFile("default.cfg"), profileFile('0', {{0, "MCfoo.mac"}}));
        writeHostFile(dataFile("Calendar.cfg"), profileFile('1', {}));
        kw::getAllConfig();
        open();
        if (c.appEntry != nullptr) choose(find<QComboBox>("appList"), c.appEntry);
        c.act(*this);
        EXPECT_EQ(box(0)->currentText(), "{Macro} foo");
        EXPECT_EQ(saveSymbol(0), kw::kPictureSaved);
        find<QToolButton>("save0")->click();
        // Turning to another part asks nothing: no message box is up to answer.
        find<QToolButton>("button2")->click();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        if (c.appEntry != nullptr) {
            EXPECT_EQ(kw::getProfileField(kw::appProfile, 0), "");
            choose(find<QComboBox>("appList"), "*<Default>");
            EXPECT_EQ(savedField("Calendar.cfg", 0), "");
        }
        kw::applyButtonsPage();
        EXPECT_EQ(savedField("default.cfg", 0), "MCfoo.mac");
        delete page;
        page = nullptr;
    }
}

// Every control fits the page, and every text fits its control, at the device's size.
void expectNothingClipped(QWidget* page) {
    QRect area = page->rect();
    for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisible()) continue;
        EXPECT_TRUE(area.contains(child->geometry())) << child->objectName().toStdString();
        if (auto* label = qobject_cast<QLabel*>(child); label && !label->text().isEmpty()) {
            EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
        }
        if (auto* check = qobject_cast<QCheckBox*>(child)) {
            EXPECT_LE(check->sizeHint().width(), check->width()) << check->text().toStdString();
        }
    }
}

TEST_F(ButtonsPageTest, ScreenshotsOfEveryPartInThreeLanguages) {
    writeHostFile(dataFile("default.cfg"), profileFile('0', {{0, "A1"}, {1, "MCtest.mac"},
                                                             {15, "S5"}}));
    const char* buildDir = std::getenv("KW_BUILD_DIR");
    QDir shots(QString::fromLocal8Bit(buildDir != nullptr ? buildDir : ".") + "/screenshots");
    shots.mkpath(".");
    const std::pair<int, int> padTaps[] = {{30, 5}, {30, 25}, {20, 15}, {50, 15}, {35, 15}};
    for (int lang : {0, 1, 2}) {
        SCOPED_TRACE(lang);
        kw::settings.lang = lang;
        open();
        for (int part = 0; part < 10; ++part) {
            if (part < 5)
                find<QToolButton>(QString("button%1").arg(part + 1).toLatin1())->click();
            else
                tapPad(padTaps[part - 5].first, padTaps[part - 5].second);
            expectNothingClipped(page);
            page->grab().save(shots.filePath(QString("buttons_lang%1_part%2.png").arg(lang).arg(part)));
        }
        delete page;
        page = nullptr;
    }
}

}  // namespace
