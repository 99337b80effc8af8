// The Macros dialog: what OK returns, Cancel and the running-recording question, the item menu
// with rename and delete, and the refusal of names that are no plain file of the data folder.
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "buttons_gui_fixture.h"
#include "plat/registry.h"
#include "settings/action_choices.h"
#include "settings/macros_dialog.h"
#include "settings/recording.h"

namespace {

using namespace kwtest;

// Checks the Macros dialog by using it as a modal dialog. A test puts files into the data folder
// and hands its steps to run(), which has them carried out while runMacrosDialog is still waiting;
// the steps must therefore end by closing the dialog, or run() does not return. macroMode decides
// whether macros or shortcuts are listed. Outcomes are read from the return value, chosenName,
// recState and the files left in the folder. Anything that blocks, such as a message box or the
// item menu, needs its answer set up before the action that opens it.
QStringList items(const QListWidget& list) {
    QStringList all;
    for (int i = 0; i < list.count(); ++i) all.append(list.item(i)->text());
    return all;
}

// Starts each test in macro mode; tests of the shortcut list switch macroMode before they call
// run().
struct MacrosDialogTest : ::testing::Test {
    void SetUp() override {
        resetDevice();
        kw::macroMode = true;
    }
    // Runs the dialog with steps acting on it once it is up; returns runMacrosDialog's result.
    int run(std::function<void(QWidget*, QListWidget*)> steps) {
        // Registered first, because the next call returns only when the dialog has closed. The
        // steps get the list as well, found by its object name.
        whenModal([steps](QWidget* dialog) { steps(dialog, dialog->findChild<QListWidget*>("macroList")); });
        return kw::runMacrosDialog(nullptr);
    }
};

void tapItem(QListWidget* list, const QString& name) {
    auto found = list->findItems(name, Qt::MatchExactly);
    // Guards found[0] below: a missing or doubled name stops the tap here.
    ASSERT_EQ(found.size(), 1) << name.toStdString();
    // A real click on the viewport, since OK goes by a tap and not merely by a current row.
    // visualItemRect gives viewport coordinates, so the click must go there and not to the list
    // itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found[0]).center());
}

// click() runs the button's handler before it returns. If that opens a message box, the call
// blocks until the box is answered, so answerMessage has to come first.
void press(QWidget* dialog, const char* button) { dialog->findChild<QPushButton*>(button)->click(); }

// The touch driver below the touch filter, as a device names it; empty for none.
void setDriverName(std::u16string_view name) {
    plat::RegKey key;
    ASSERT_TRUE(plat::regCreateKey(plat::RegRoot::currentUser, kw::kProductKey, key));
    plat::regSetString(key, u"DriverName", name);
    plat::regCloseKey(key);
}

TEST_F(MacrosDialogTest, OkReturnsThePickedNameCompletedToAMacroFile) {
    writeHostFile(dataFile("newMacro.mac"), "");
    writeHostFile(dataFile("a.b.MAC"), "");
    writeHostFile(dataFile("notes.txt"), "");
    // The byte A7 separates a shortcut's name from its keys, so the listed name is Copy.all.
    writeHostFile(dataFile("kwShortcuts.txt"), "Copy.all\xA7^c\r\n");
    struct Case {
        bool macros;
        QString item;
        std::u16string chosen;
    };
    // In macro mode the picked text is cut at its dot and .mac is added: a.b.MAC is listed as a.b
    // and comes back as a.mac. In shortcut mode the dot stays and nothing is added.
    const Case cases[] = {
        {true, "newMacro", u"newMacro.mac"},
        {true, "a.b", u"a.mac"},
        {false, "Copy.all", u"Copy.all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.toStdString());
        kw::macroMode = c.macros;
        QStringList listed;
        EXPECT_EQ(run([&](QWidget* dialog, QListWidget* list) {
                      listed = items(*list);
                      // Recording belongs to macros, so the button is hidden in shortcut mode.
                      EXPECT_EQ(dialog->findChild<QPushButton*>("recordButton")->isVisible(),
                                c.macros);
                      tapItem(list, c.item);
                      press(dialog, "okButton");
                  }),
                  1);
        EXPECT_EQ(kw::chosenName, c.chosen);
        EXPECT_TRUE(listed.contains(c.item));
        // A text file that is neither a macro nor the shortcut list shows up in neither mode.
        EXPECT_FALSE(listed.contains("notes"));
    }
}

TEST_F(MacrosDialogTest, OkWithoutATapInThisOpeningDoesNothing) {
    writeHostFile(dataFile("m1.mac"), "");
    // Leaves a picked name behind on purpose, so that the second opening can show that neither the
    // tap nor chosenName carries over.
    run([](QWidget* dialog, QListWidget* list) { tapItem(list, "m1"); press(dialog, "okButton"); });
    bool stayed = false;
    EXPECT_EQ(run([&](QWidget* dialog, QListWidget*) {
                  press(dialog, "okButton");
                  // Read between the two presses: OK without a tap must leave the dialog open, and
                  // only Cancel ends it, with result 0.
                  stayed = dialog->isVisible();
                  press(dialog, "cancelButton");
              }),
              0);
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(kw::chosenName.empty());
}

// Record with no touch driver below the touch filter says what is missing, in the user's
// language, and arms nothing; with one it gives the instructions and arms.
TEST_F(MacrosDialogTest, RecordWithoutATouchDriverSaysWhyAndDoesNotArm) {
    setDriverName(u"");
    QString english;
    for (int lang : {0, 1, 2}) {
        kw::settings.lang = lang;
        QString seen;
        run([&](QWidget* dialog, QListWidget*) {
            // Each message box needs its own answer, registered before the press that opens it.
            answerMessage(QMessageBox::Ok, &seen, dialog);
            press(dialog, "recordButton");
            EXPECT_EQ(kw::appState.recState, kw::REC_IDLE) << lang;
            press(dialog, "cancelButton");
        });
        // The registry value's name stays the same in every language, since it is what the user
        // has to set.
        EXPECT_TRUE(seen.contains("DriverName")) << seen.toStdString();
        if (lang == 0) {
            english = seen;
            EXPECT_TRUE(seen.startsWith("keyWarden|Recording needs the touch panel's driver"))
                << seen.toStdString();
        } else {
            // Language 0 runs first, so english is filled by now. Comparing with it catches a text
            // that fell back to English without fixing the translated wording here.
            EXPECT_NE(seen, english) << "not translated: " << lang;
        }
    }
    kw::settings.lang = 0;
    setDriverName(u"simtouch.dll");
    QString seen;
    run([&](QWidget* dialog, QListWidget*) {
        answerMessage(QMessageBox::Ok, &seen, dialog);
        press(dialog, "recordButton");
        EXPECT_EQ(kw::appState.recState, kw::REC_ARMED);
        // Also ends the arming, so the state does not stay armed after the dialog.
        press(dialog, "cancelButton");
    });
    EXPECT_TRUE(seen.startsWith("keyWarden|Navigate to where")) << seen.toStdString();
}

TEST_F(MacrosDialogTest, CancelDuringARunningRecordingAsksFirst) {
    bool stayedAfterNo = false;
    QString seen;
    run([&](QWidget* dialog, QListWidget*) {
        // Set directly once the dialog is up, which saves making a real recording with a touch
        // driver.
        kw::appState.recState = kw::REC_RUNNING;
        answerMessage(QMessageBox::No, &seen, dialog);
        press(dialog, "cancelButton");
        // Both must hold after No: the dialog is still open and the recording still runs.
        stayedAfterNo = dialog->isVisible() && kw::appState.recState == kw::REC_RUNNING;
        answerMessage(QMessageBox::Yes, nullptr, dialog);
        press(dialog, "cancelButton");
    });
    EXPECT_TRUE(stayedAfterNo);
    EXPECT_EQ(seen, "keyWarden|Recording still active! Are you sure you want to stop?");
    EXPECT_EQ(kw::appState.recState, kw::REC_IDLE);

    // Armed but not started: closing just ends the arming, with no question.
    setDriverName(u"simtouch.dll");
    run([](QWidget* dialog, QListWidget*) {
        answerMessage(QMessageBox::Ok, nullptr, dialog);  // the recording instructions
        press(dialog, "recordButton");
        EXPECT_EQ(kw::appState.recState, kw::REC_ARMED);
        press(dialog, "cancelButton");
    });
    EXPECT_EQ(kw::appState.recState, kw::REC_IDLE);
}

// Opens the item menu with a right click on name and picks the entry at index.
void menuOnItem(QListWidget* list, const QString& name, int entry,
                QStringList* entries = nullptr) {
    auto found = list->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    QPoint at = list->visualItemRect(found[0]).center();
    // Set before the signal is emitted, because the menu keeps control until it closes; the timer
    // fires inside the menu's own event loop.
    QTimer::singleShot(100, [entry, entries] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        if (entries != nullptr)
            for (QAction* action : menu->actions()) entries->append(action->text());
        // Entry 0 renames, 1 deletes and 2 closes the menu. Return then triggers the active entry
        // as a key press would.
        menu->setActiveAction(menu->actions().at(entry));
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // Emitting the signal skips the real right click. The position is in viewport coordinates,
    // from which the item is found.
    emit list->customContextMenuRequested(at);
}

TEST_F(MacrosDialogTest, MenuRenamesAndDeletesMacroFiles) {
    writeHostFile(dataFile("first.mac"), "1");
    writeHostFile(dataFile("second.mac"), "2");
    kw::settings.lang = 1;
    QStringList entries;
    run([&](QWidget* dialog, QListWidget* list) {
        // No answer is registered, so deleting must work without a question, and the item must be
        // gone when the menu closes.
        menuOnItem(list, "first", 1, &entries);
        EXPECT_EQ(items(*list), QStringList{"second"});

        // In-place rename: a good name renames the file; one that leaves the folder, that the
        // file system refuses or that another macro has is refused and the item keeps its name.
        menuOnItem(list, "second", 0);
        QListWidgetItem* item = list->item(0);
        // Setting the text stands for finishing the edit: the change handler runs before setText
        // returns, so a refused name is already back to the old one at the check below.
        item->setText("renamed");
        for (const char* refused : {"..\\escape", "a:b", "", "renamed2/x"}) {
            item->setText(refused);
            EXPECT_EQ(item->text(), "renamed") << refused;
        }
        // Another letter case names the same file: the file takes it.
        item->setText("Renamed");
        EXPECT_EQ(item->text(), "Renamed");
        press(dialog, "cancelButton");
    });
    EXPECT_EQ(entries, (QStringList{"Makro umbenennen", "Makro löschen", "Menü schliessen"}));
    EXPECT_FALSE(hostExists(dataFile("first.mac")));
    EXPECT_FALSE(hostExists(dataFile("second.mac")));
    // The content 2 shows that second.mac itself was renamed twice, not replaced by a new file.
    EXPECT_EQ(readHostFile(dataFile("Renamed.mac")), "2");
    // An exact listing, so a stray file made by one of the refused names would show here.
    EXPECT_EQ(QDir(QString::fromStdString(dataFile(""))).entryList(QDir::Files),
              QStringList{"Renamed.mac"});
}

// A recording that ends while the item menu is open refills the list under it: the entry
// chosen afterwards acts on the macro the user pointed at, by its name.
TEST_F(MacrosDialogTest, MenuChoiceAfterARefillActsOnTheMacroByName) {
    writeHostFile(dataFile("first.mac"), "1");
    writeHostFile(dataFile("second.mac"), "2");
    struct Case {
        const char* chosen;    // the item the menu opens on
        const char* vanished;  // removed before the recording ends (none: "")
        int entry;             // 0 rename, 1 delete
        QStringList left;      // macro files afterwards
    };
    // The second case tells name from row. With names in order, second is at row 1 before the
    // refill and newMacro is there afterwards; deleting by row would remove newMacro, while
    // deleting by name finds nothing and leaves both files.
    const Case cases[] = {
        {"first", "", 1, {"newMacro.mac", "second.mac"}},
        {"second", "second.mac", 1, {"first.mac", "newMacro.mac"}},
        {"first", "first.mac", 0, {"newMacro.mac", "second.mac"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        resetDevice();
        kw::macroMode = true;
        writeHostFile(dataFile("first.mac"), "1");
        writeHostFile(dataFile("second.mac"), "2");
        std::string vanished = c.vanished;
        bool editing = false;
        run([&](QWidget* dialog, QListWidget* list) {
            auto found = list->findItems(c.chosen, Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1);
            QPoint at = list->visualItemRect(found[0]).center();
            // The captured locals are still alive when the timer fires, because the signal emitted
            // below does not return while the menu is open.
            QTimer::singleShot(100, [&, entry = c.entry] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                ASSERT_NE(menu, nullptr);
                // The second press of button 4: the driver has written the new macro.
                if (!vanished.empty()) std::filesystem::remove(dataFile(vanished));
                // The files are changed before the hot key call, since the refill it causes lists
                // what is in the folder at that moment.
                writeHostFile(dataFile("newMacro.mac"), "new");
                kw::appState.recState = kw::REC_RUNNING;
                ASSERT_TRUE(kw::onRecordHotKey());
                menu->setActiveAction(menu->actions().at(entry));
                QTest::keyClick(menu, Qt::Key_Return);
            });
            emit list->customContextMenuRequested(at);
            // Qt places an item's editor in the view's viewport, so a visible line edit there
            // means that a rename has begun.
            auto* editor = list->viewport()->findChild<QLineEdit*>();
            editing = editor != nullptr && editor->isVisible();
            press(dialog, "cancelButton");
        });
        EXPECT_EQ(QDir(QString::fromStdString(dataFile(""))).entryList(QDir::Files), c.left);
        // A rename of a macro that is gone starts no edit.
        if (c.entry == 0) {
            EXPECT_FALSE(editing);
        }
    }
}

TEST_F(MacrosDialogTest, ShortcutListHasNoMenuAndLongPressOpensTheMacroMenu) {
    writeHostFile(dataFile("kwShortcuts.txt"), "Copy\xA7^c\r\n");
    kw::macroMode = false;
    run([](QWidget* dialog, QListWidget* list) {
        auto found = list->findItems("Copy", Qt::MatchExactly);
        emit list->customContextMenuRequested(list->visualItemRect(found[0]).center());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        press(dialog, "cancelButton");
    });

    writeHostFile(dataFile("held.mac"), "");
    kw::macroMode = true;
    bool menuShown = false;
    run([&](QWidget* dialog, QListWidget* list) {
        QPoint at = list->visualItemRect(list->item(0)).center();
        // Fires while the button is still held, after 1200 of the 1500 ms, so the long press has
        // to open the menu before then. Closing the menu lets the steps go on.
        QTimer::singleShot(1200, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            menuShown = menu != nullptr;
            if (menu) menu->close();
        });
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
        // qWait keeps processing events, without which neither the long press nor the timer would
        // be noticed.
        QTest::qWait(1500);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
        press(dialog, "cancelButton");
    });
    EXPECT_TRUE(menuShown);
}

}  // namespace

namespace {

TEST_F(MacrosDialogTest, ScreenshotsOfBothModesAndTheMenu) {
    writeHostFile(dataFile("newMacro.mac"), "");
    writeHostFile(dataFile("kwShortcuts.txt"), "Copy\xA7^c\r\nPaste\xA7^v\r\n");
    const char* buildDir = std::getenv("KW_BUILD_DIR");
    QDir shots(QString::fromLocal8Bit(buildDir != nullptr ? buildDir : ".") + "/screenshots");
    shots.mkpath(".");
    QWidget owner;
    // The dialog is given an owner of the device's size, and its width is checked against the same
    // 240 pixels. run() passes no owner, so this test calls whenModal and runMacrosDialog itself.
    owner.resize(240, 320);
    for (int lang : {0, 1, 2}) {
        kw::settings.lang = lang;
        for (bool macros : {true, false}) {
            kw::macroMode = macros;
            whenModal([&](QWidget* dialog) {
                auto* list = dialog->findChild<QListWidget*>("macroList");
                QString name = QString("macros_lang%1_%2").arg(lang).arg(macros ? "macros" : "shortcuts");
                EXPECT_LE(dialog->width(), 240);
                dialog->grab().save(shots.filePath(name + ".png"));
                if (macros) {
                    // Set up before the signal below, which returns only after the menu has
                    // closed. The limit of 240 applies to each entry's text in every language.
                    QTimer::singleShot(100, [&shots, lang] {
                        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                        ASSERT_NE(menu, nullptr);
                        for (QAction* action : menu->actions())
                            EXPECT_LE(menu->fontMetrics().horizontalAdvance(action->text()), 240);
                        menu->grab().save(shots.filePath(QString("macros_lang%1_menu.png").arg(lang)));
                        menu->close();
                    });
                    emit list->customContextMenuRequested(list->visualItemRect(list->item(0)).center());
                }
                // Ends this dialog so that the next combination can open; three languages in two
                // modes give six dialog pictures and three of the menu.
                dialog->findChild<QPushButton*>("cancelButton")->click();
            });
            kw::runMacrosDialog(&owner);
        }
    }
}

}  // namespace
