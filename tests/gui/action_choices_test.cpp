// The action combo boxes: the text of a box becomes a profile field's action string, and a
// stored action string shows again; the macro, shortcut and document picks.
#include <QComboBox>
#include <QFileDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "buttons_gui_fixture.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "settings/action_choices.h"
#include "settings/program_lists.h"

namespace {

using namespace kwtest;
using kw::ActionKind;

// The three action boxes on a page of their own, filled as the Buttons page fills them.
struct ActionChoicesTest : ::testing::Test {
    // The desktop has a default calendar application, but neither a contacts application nor
    // an on-screen keyboard.
    static void SetUpTestSuite() {
        // The first guiRoot() call also starts the X server and creates the QApplication, so it
        // has to happen here, before gtest constructs a fixture object with its QWidget member.
        std::string desktop = guiRoot().path + "/desktop";
        makeFolders(desktop + "/config");
        makeFolders(desktop + "/data/applications");
        writeHostFile(desktop + "/data/applications/kwcal.desktop",
                      "[Desktop Entry]\nType=Application\nName=Cal\nExec=/bin/true\n");
        writeHostFile(desktop + "/config/mimeapps.list",
                      "[Default Applications]\ntext/calendar=kwcal.desktop\n");
        // The data and config homes hold just the two files written above, and the DIRS variables
        // name a folder that is not created here. Applications installed on the machine running
        // the tests therefore cannot change which actions count as served.
        setenv("XDG_CONFIG_HOME", (desktop + "/config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (desktop + "/none").c_str(), 1);
        setenv("XDG_DATA_HOME", (desktop + "/data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (desktop + "/none").c_str(), 1);
    }
    QWidget page;
    // Indexed by ActionKind: press is 0, doubleClick 1 and hold 2. The tests use the number and
    // the name interchangeably. The page owns the boxes once the layout has taken them, so nothing
    // deletes them here.
    QComboBox* boxes[3] = {};

    void SetUp() override {
        // Must come before the shortcuts are added, because it empties the Start Menu folder. It
        // also puts back the language, the selected profile and noDefaultsShown, so a test may
        // change those without restoring them.
        resetDevice();
        addShortcut("Calendar.lnk");
        addShortcut("Games\\MCalc.lnk");
        kw::resetProfile(kw::defaultProfile);
        kw::resetProfile(kw::appProfile);
        auto* layout = new QVBoxLayout(&page);
        for (ActionKind kind : {kw::press, kw::doubleClick, kw::hold}) {
            boxes[kind] = new QComboBox;
            // The tests put free text in with setEditText, which has an effect only on an editable
            // combo box.
            boxes[kind]->setEditable(true);
            // storeAction and showPartActions are given the page and no box, so each box has to
            // carry the name that actionBoxName gives its kind.
            boxes[kind]->setObjectName(kw::actionBoxName(kind));
            layout->addWidget(boxes[kind]);
        }
        fill();
    }
    // Called again by the tests after they change kw::settings.lang or the environment, since the
    // entries reflect the state at the time of filling.
    void fill() {
        kw::fillProgramLists(u"\\Windows\\Start Menu", nullptr, boxes[0], boxes[1], boxes[2], true);
        for (QComboBox* box : boxes) kw::fillActionNames(box);
    }
    std::string field(const kw::ProfileBuffer& buffer, int part, ActionKind kind) {
        // A profile holds three consecutive fields per part, one for each kind. Part 3 with hold
        // is field 3 * 3 + 2 = 11, and part 2 with press is field 6, which some tests set by that
        // number.
        return std::string(kw::getProfileField(buffer, part * 3 + kind));
    }
};

TEST_F(ActionChoicesTest, TheBoxTextBecomesTheActionCode) {
    struct Case {
        int lang;
        const char* typed;
        const char* stored;
    };
    // The stored code does not depend on the language or on letter case: three spellings of the
    // scroll action all give S1. The last row types UTF-8 and expects the single byte FC for the
    // umlaut. Its literal is split because the c after it is a hex digit and would otherwise be
    // read as part of the escape.
    const Case cases[] = {
        {0, "<Scroll up>", "S1"},
        {1, "<Scroll hinauf>", "S1"},
        {0, "<SCROLL UP>", "S1"},
        {2, "<RePág>", "S6"},
        {1, "<Nichts tun>", "00"},
        {0, "Calendar", "Calendar"},
        {0, "<Scroll hinauf>", "<Scroll hinauf>"},  // another language's name is just a text
        {1, "Küche", "K\xFC" "che"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The language has to be set before fill(), or the box would still be filled with the
        // previous row's names.
        kw::settings.lang = c.lang;
        fill();
        boxes[kw::hold]->setEditText(QString::fromUtf8(c.typed));
        ASSERT_EQ(kw::storeAction(&page, true, 3, kw::hold), kw::StoreResult::stored);
        EXPECT_EQ(field(kw::defaultProfile, 3, kw::hold), c.stored);
    }
    // All the rows wrote field 11, the hold action of part 3. Its press action, field 9, must
    // still be empty.
    EXPECT_EQ(field(kw::defaultProfile, 3, kw::press), "");
}

TEST_F(ActionChoicesTest, StoredTextsShowAgain) {
    struct Case {
        int lang;
        const char* stored;
        const char* shown;
    };
    // The first two letters choose the kind and the rest is its argument, so MCtest.mac shows as
    // test without the extension, and MCalc splits into MC and alc. A document shows only the name
    // after its last backslash, and without a backslash just the label. A lone S shows as nothing,
    // and calendar takes the spelling of the listed entry.
    const Case cases[] = {
        {0, "MCtest.mac", "{Macro} test"},
        {1, "MCtest.mac", "{Makro} test"},
        {0, "MTCopy", "{Shortcut} Copy"},
        {0, "DC\\My Documents\\plan.pwi", "{Document} plan.pwi"},
        {0, "DCplan.pwi", "{Document}"},
        {2, "S6", "<RePág>"},
        {0, "", ""},
        {0, "S", ""},
        {0, "Calendar", "Calendar"},
        {0, "calendar", "Calendar"},
        {0, "MCalc", "{Macro} alc"},  // a program named like a code shows as that action
        {0, "Removed Program", "Removed Program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        kw::settings.lang = c.lang;
        fill();
        // Rows that expect an empty text would pass on a box that was empty already. With other
        // text in it first, they show that showAction really clears it.
        boxes[0]->setEditText("junk");
        kw::showAction(boxes[0], c.stored);
        EXPECT_EQ(boxes[0]->currentText(), QString::fromUtf8(c.shown));
    }
}

TEST_F(ActionChoicesTest, AStartMenuEntryRoundTrips) {
    int calendar = kw::findEntryBeginningWith(boxes[0], "Calendar");
    // Index 0 is ruled out too, because the test moves the box there below to prove that
    // showPartActions brings the entry back.
    ASSERT_GT(calendar, 0);
    boxes[0]->setCurrentIndex(calendar);
    ASSERT_EQ(kw::storeAction(&page, true, 0, kw::press), kw::StoreResult::stored);
    EXPECT_EQ(field(kw::defaultProfile, 0, kw::press), "Calendar");
    boxes[0]->setCurrentIndex(0);
    kw::showPartActions(&page, true, 0);
    EXPECT_EQ(boxes[0]->currentIndex(), calendar);
}

TEST_F(ActionChoicesTest, ApplicationProfileFallsBackToTheDefaultUnlessDisabled) {
    // Fields 0 and 1 are the press and double-click actions of part 0. Only field 1 is set in the
    // application profile, so box 0 falls back to S5 while box 1 shows its own S9 instead of the
    // default S6.
    kw::setProfileField(kw::defaultProfile, 0, "S5");
    kw::setProfileField(kw::defaultProfile, 1, "S6");
    kw::setProfileField(kw::appProfile, 1, "S9");
    kw::showPartActions(&page, false, 0);
    EXPECT_EQ(boxes[0]->currentText(), "<Page up>");
    EXPECT_EQ(boxes[1]->currentText(), "<Enter>");
    kw::appState.noDefaultsShown = true;
    kw::showPartActions(&page, false, 0);
    EXPECT_EQ(boxes[0]->currentText(), "");
    EXPECT_EQ(boxes[1]->currentText(), "<Enter>");
}

TEST_F(ActionChoicesTest, ApplicationProfileIsStoredOnlyWhenItCanBeMade) {
    writeHostFile(dataFile("Calendar.cfg"), "0");
    kw::appState.defaultSelected = false;
    kw::appState.currentProfile = u"Calendar";
    boxes[0]->setEditText("<Enter>");
    ASSERT_EQ(kw::storeAction(&page, false, 9, kw::press), kw::StoreResult::stored);
    EXPECT_EQ(field(kw::appProfile, 9, kw::press), "S9");
    EXPECT_EQ(field(kw::defaultProfile, 9, kw::press), "");

    // No file and no shortcut to start: nothing stored, the box keeps its text.
    kw::resetProfile(kw::appProfile);
    kw::appState.currentProfile = u"Nowhere";
    boxes[0]->setEditText("<Enter>");
    EXPECT_EQ(kw::storeAction(&page, false, 9, kw::press), kw::StoreResult::failed);
    // The application profile was reset after the first half stored S9 in this same field, so an
    // empty field here means that the failed call wrote nothing.
    EXPECT_EQ(field(kw::appProfile, 9, kw::press), "");
    EXPECT_EQ(boxes[0]->currentText(), "<Enter>");

    // A name that would leave the data folder never becomes a profile.
    kw::appState.currentProfile = u"..\\..\\Windows\\x";
    EXPECT_EQ(kw::storeAction(&page, false, 9, kw::press), kw::StoreResult::failed);
}

// Picks the item named name in the open Macros dialog and presses OK, or Cancel when name is
// empty.
void pickInMacrosDialog(const QString& name) {
    // This only starts a polling timer and returns, so it must be called before the code that
    // opens the dialog, which then blocks in its own event loop. The name is captured by value
    // because the lambda runs after this function has returned.
    whenModal([name](QWidget* dialog) {
        auto* list = dialog->findChild<QListWidget*>("macroList");
        ASSERT_NE(list, nullptr);
        if (name.isEmpty()) {
            dialog->findChild<QPushButton*>("cancelButton")->click();
            return;
        }
        auto found = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        // visualItemRect gives viewport coordinates, which is why the click goes to the viewport
        // and not to the list itself.
        QRect at = list->visualItemRect(found[0]);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at.center());
        dialog->findChild<QPushButton*>("okButton")->click();
    });
}

TEST_F(ActionChoicesTest, MacroAndShortcutPicksCompleteTheCode) {
    writeHostFile(dataFile("test.mac"), "");
    writeHostFile(dataFile("kwShortcuts.txt"), "Copy\xA7^c\r\n");
    struct Case {
        int lang;
        const char* chosen;  // the combo box entry
        QString pick;        // empty: Cancel
        const char* stored;
        const char* shown;
    };
    // A cancelled pick still counts as stored here and leaves the bare code, MC or MT, with a
    // label ending in a space. The document pick differs: cancelling it leaves the field alone.
    // After a pick the box reads {Macro} in language 1 as well, although showAction gives {Makro}
    // for the same code.
    const Case cases[] = {
        {0, "{Macro}", "test", "MCtest.mac", "{Macro} test"},
        {1, "{Makro}", "test", "MCtest.mac", "{Macro} test"},
        {0, "{Macro}", "", "MC", "{Macro} "},
        {0, "{Shortcut}", "Copy", "MTCopy", "{Shortcut} Copy"},
        {0, "{Shortcut}", "", "MT", "{Shortcut} "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        kw::settings.lang = c.lang;
        fill();
        boxes[1]->setCurrentIndex(kw::findEntryBeginningWith(boxes[1], QString::fromUtf8(c.chosen)));
        // Choosing the entry opens nothing yet. The dialog comes up inside storeAction below, so
        // the answer is prepared between the two.
        pickInMacrosDialog(c.pick);
        ASSERT_EQ(kw::storeAction(&page, true, 2, kw::doubleClick), kw::StoreResult::stored);
        EXPECT_EQ(field(kw::defaultProfile, 2, kw::doubleClick), c.stored);
        EXPECT_EQ(boxes[1]->currentText(), c.shown);
    }
}

void cancelDocumentPicker() {
    whenModal([](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->reject();
    });
}

TEST_F(ActionChoicesTest, DocumentPickStoresTheDevicePath) {
    makeFolders(hostFile(guiRoot(), "\\My Documents"));
    writeHostFile(hostFile(guiRoot(), "\\My Documents\\plan.pwi"), "x");
    boxes[0]->setCurrentIndex(kw::findEntryBeginningWith(boxes[0], "{Document}"));
    whenModal([](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // Types the host path 300 ms later, when the dialog has loaded its folder.
        typeFileName(dialog, hostFile(guiRoot(), "\\My Documents\\plan.pwi"));
    });
    ASSERT_EQ(kw::storeAction(&page, true, 2, kw::press), kw::StoreResult::stored);
    // The path typed was the host's. What is stored is DC followed by the device path, and the box
    // shows only the file name.
    EXPECT_EQ(field(kw::defaultProfile, 2, kw::press), "DC\\My Documents\\plan.pwi");
    EXPECT_EQ(boxes[0]->currentText(), "{Document} plan.pwi");
}

// A cancelled picker stores nothing and the box shows the field as showing the part would,
// with the default profile's action where an application's field is empty.
TEST_F(ActionChoicesTest, CancelledDocumentPickShowsTheStoredActionAgain) {
    writeHostFile(dataFile("Calendar.cfg"), "0");
    struct Case {
        bool defaultSelected;
        bool noDefaults;
        const char* appField;
        const char* shown;
    };
    const Case cases[] = {
        {true, false, "", "{Document} a.pwi"},
        {false, false, "MCfoo.mac", "{Macro} foo"},
        {false, false, "", "{Document} a.pwi"},
        {false, true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.defaultSelected << c.noDefaults << c.appField);
        // Field 6 is part 2 with press, the one storeAction is asked to change below. Both
        // profiles are set again for every row.
        kw::setProfileField(kw::defaultProfile, 6, "DC\\My Documents\\a.pwi");
        kw::setProfileField(kw::appProfile, 6, c.appField);
        kw::appState.defaultSelected = c.defaultSelected;
        kw::appState.currentProfile = u"Calendar";
        kw::appState.noDefaultsShown = c.noDefaults;
        // Selecting {Document} replaces the text of the box, so the text expected below can only
        // come from the field being shown again after the cancel.
        boxes[0]->setCurrentIndex(kw::findEntryBeginningWith(boxes[0], "{Document}"));
        cancelDocumentPicker();
        EXPECT_EQ(kw::storeAction(&page, c.defaultSelected, 2, kw::press),
                  kw::StoreResult::unchanged);
        EXPECT_EQ(boxes[0]->currentText(), c.shown);
        EXPECT_EQ(field(kw::defaultProfile, 2, kw::press), "DC\\My Documents\\a.pwi");
        EXPECT_EQ(field(kw::appProfile, 2, kw::press), c.appField);
    }
}

// Actions nothing on this system serves stay listed, marked, and store and show as before.
TEST_F(ActionChoicesTest, ActionsNothingServesAreListedAsNotAvailable) {
    struct Case {
        int lang;
        const char* served;
        const char* contact;
        const char* inputPanel;
    };
    const Case cases[] = {
        {0, "<New Appointment>", "<New Contact> (not available here)",
         "<Input panel (SIP)> (not available here)"},
        {1, "<Neue Termin>", "<Neue Kontakt> (hier nicht verfügbar)",
         "<Texteingabe Feld (SIP)> (hier nicht verfügbar)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        kw::settings.lang = c.lang;
        // Entries of the previous language must go first, so that findText can match only what
        // this fill() added.
        for (QComboBox* box : boxes) box->clear();
        fill();
        QComboBox* box = boxes[kw::press];
        EXPECT_GE(box->findText(QString::fromUtf8(c.served)), 0);
        EXPECT_GE(box->findText(QString::fromUtf8(c.contact)), 0);
        EXPECT_GE(box->findText(QString::fromUtf8(c.inputPanel)), 0);
        box->setCurrentIndex(box->findText(QString::fromUtf8(c.contact)));
        ASSERT_EQ(kw::storeAction(&page, true, 0, kw::press), kw::StoreResult::stored);
        // The mark is part of the listed text only: the marked contact entry stores plain N3. In
        // the other direction, showing A3 selects the marked input panel entry.
        EXPECT_EQ(field(kw::defaultProfile, 0, kw::press), "N3");
        kw::showAction(box, "A3");
        EXPECT_EQ(box->currentText(), QString::fromUtf8(c.inputPanel));
    }
    kw::settings.lang = 0;
}

// <Start Menu> is marked where nothing could open it: no command of the desktop's or the
// registry's, and no X display for keyWarden's own popup (Wayland without Xwayland). The
// registry's command is asked at every fill, so setting one takes effect at once.
TEST_F(ActionChoicesTest, StartMenuIsMarkedWhereNothingCanOpenIt) {
    // Checked before the next line, since building a std::string from a null pointer is undefined.
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    const std::string display = std::getenv("DISPLAY");
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    // Copied before the variable is unset, because the pointer from getenv may not stay valid.
    // Afterwards desktop is used only to tell whether there was a value to put back.
    const std::string savedDesktop = desktop ? desktop : "";
    unsetenv("XDG_CURRENT_DESKTOP");
    struct Case {
        bool xDisplay;
        const char* command;  // HKLM\Platform "StartMenuCommand"; null: not set
        const char* listed;
    };
    const Case cases[] = {
        {true, nullptr, "<Start Menu>"},
        {false, nullptr, "<Start Menu> (not available here)"},
        {false, "/bin/true --menu", "<Start Menu>"},
        {false, "", "<Start Menu> (not available here)"},  // empty: asks for no menu
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.xDisplay << (c.command ? c.command : "(unset)"));
        plat::RegKey key;
        ASSERT_TRUE(plat::regCreateKey(plat::RegRoot::localMachine, u"Platform", key));
        // A null command deletes the value, so that unset and set to an empty string remain
        // separate cases.
        if (c.command) plat::regSetString(key, u"StartMenuCommand", plat::fromUtf8(c.command));
        else plat::regDeleteValue(key, u"StartMenuCommand");
        plat::regCloseKey(key);
        // Every row expects M1 in this field, so it is emptied to keep an earlier row's result
        // from passing for this one.
        kw::setProfileField(kw::defaultProfile, 0, "");
        // DISPLAY is missing only while the boxes are filled, and is put back before anything else
        // runs.
        if (!c.xDisplay) unsetenv("DISPLAY");
        for (QComboBox* box : boxes) box->clear();
        fill();
        setenv("DISPLAY", display.c_str(), 1);
        EXPECT_GE(boxes[kw::press]->findText(QString::fromUtf8(c.listed)), 0);
        // findText matches the whole text by default, so the marked entry does not count as <Start
        // Menu>. The plain entry must be present exactly when the row expects it, which rules out
        // both being listed.
        ASSERT_EQ(boxes[kw::press]->findText(QString::fromUtf8("<Start Menu>")) >= 0,
                  std::string_view(c.listed) == "<Start Menu>");
        boxes[kw::press]->setCurrentIndex(boxes[kw::press]->findText(QString::fromUtf8(c.listed)));
        ASSERT_EQ(kw::storeAction(&page, true, 0, kw::press), kw::StoreResult::stored);
        EXPECT_EQ(field(kw::defaultProfile, 0, kw::press), "M1");
    }
    if (desktop) setenv("XDG_CURRENT_DESKTOP", savedDesktop.c_str(), 1);
}

}  // namespace
