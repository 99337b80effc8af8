// The Macros dialog: one list that shows either the recorded macros (with Record, and a
// long-press or right-click menu to rename and delete them) or the keyboard shortcuts, and the
// pick that OK returns to the action choice.
#include "settings/macros_dialog.h"
#include "settings/lang_text_qt.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <vector>

#include "plat/files.h"
#include "plat/text.h"
#include "settings/access_names.h"
#include "settings/action_choices.h"
#include "settings/app_state.h"
#include "settings/event_hook.h"
#include "settings/lang_text.h"
#include "settings/program_lists.h"
#include "settings/questions.h"
#include "settings/service_link.h"
#include "shared/macro_control.h"
#include "shared/profile_select.h"
#include "shared/settings.h"

namespace kw {

namespace {

constexpr int kLongPressMs = 700;
constexpr int kLongPressSlop = 8;  // pixels a finger may wander during a long press
constexpr qsizetype kMaxItemText = 259;
constexpr qsizetype kMaxChosenName = 99;

std::u16string macroPath(std::u16string_view name) {
    std::u16string file(name);
    file += u".mac";
    return dataFilePath(file);
}

struct MacrosDialogState {
    QDialog* dialog = nullptr;
    QListWidget* list = nullptr;
    int listSelection = -1;
};

MacrosDialogState dialogState;

void fillList(bool refill) {
    if (macroMode)
        fillMacroList(dialogState.list, refill);
    else
        fillShortcutList(dialogState.list, refill);
    // An index into the old items would name another item now.
    dialogState.listSelection = -1;
}

void refillFromRecording(QWidget* dialog) {
    if (dialog == nullptr || dialog != dialogState.dialog || !macroMode) return;
    fillList(true);
}

// Ends a running recording or the service's forwarding of button 4 before the dialog goes.
// False when the user keeps a running recording.
bool closeDialog(int result) {
    if (appState.recState == REC_RUNNING) {
        if (!askYesNo(dialogState.dialog,
                      langText(settings.lang, 35,
                               u"Recording still active! Are you sure you want to stop?")))
            return false;
        postToService(MSG_RECORD_DISARM);
        finishMacroRecording("");
    } else if (appState.recState == REC_ARMED) {
        postToService(MSG_RECORD_DISARM);
    }
    appState.recState = REC_IDLE;
    dialogState.list->clear();
    dialogState.dialog->done(result);
    if (appState.buttonsPage != nullptr) appState.buttonsPage->setFocus();
    return true;
}

void pressOk() {
    QListWidgetItem* item = dialogState.listSelection >= 0
                                ? dialogState.list->item(dialogState.listSelection)
                                : nullptr;
    if (item == nullptr) return;
    QString name = item->text().left(kMaxChosenName);
    if (macroMode && !name.endsWith(QStringLiteral(".mac"), Qt::CaseInsensitive)) {
        qsizetype dot = name.lastIndexOf(u'.');
        if (dot >= 0) name.truncate(dot);
        name += QStringLiteral(".mac");
    }
    chosenName = fromQString(name);
    if (!closeDialog(QDialog::Accepted)) chosenName.clear();
}

void pressCancel() {
    chosenName.clear();
    closeDialog(QDialog::Rejected);
}

void pressRecord() {
    // Samples come only from a touch panel below the touch filter; arming without one would
    // record nothing, silently.
    if (!canRecordTouches()) {
        tell(dialogState.dialog,
             langText(settings.lang, 40,
                      u"Recording needs the touch panel's driver, and none is named (DriverName "
                      u"in HKCU\\Software\\quillWorx\\keyWarden). Macros still play."));
        return;
    }
    appState.recState = REC_ARMED;
    postToService(MSG_RECORD_ARM);
    tell(dialogState.dialog,
             langText(settings.lang, 33,
                      u"Navigate to where you want macro recording to start, then press hardware "
                      u"button 4.  Press button 4 again to end recording."));
    if (!appState.defaultSelected) openShortcut(appState.currentProfile);
}

void deleteMacro(const QString& name) {
    plat::deleteFile(macroPath(fromQString(name.left(kMaxItemText))));
    fillList(true);
}

// The item of the list whose macro is name; none when a refill has dropped it.
QListWidgetItem* itemNamed(const QString& name) {
    QListWidget* list = dialogState.list;
    if (list == nullptr) return nullptr;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toString() == name) return list->item(i);
    return nullptr;
}

void openItemMenu(QPoint at) {
    if (!macroMode) return;
    QListWidget* list = dialogState.list;
    QListWidgetItem* item = list->itemAt(at);
    if (item == nullptr) return;
    item->setSelected(true);
    // The menu waits for the user while events go on: a recording that ends meanwhile refills
    // the list and frees every item. Only the macro's name survives that.
    const QString name = item->data(Qt::UserRole).toString();
    QMenu menu(list);
    QAction* rename = menu.addAction(langQString(23, u"Rename macro"));
    QAction* remove = menu.addAction(langQString(24, u"Delete macro"));
    menu.addAction(langQString(22, u"Close Menu"));
    QAction* chosen = menu.exec(list->viewport()->mapToGlobal(at));
    if (chosen != rename && chosen != remove) return;
    item = itemNamed(name);
    if (item == nullptr) return;
    if (chosen == rename) {
        list->setFocus();
        dialogState.listSelection = list->row(item);
        list->editItem(item);
    } else {
        deleteMacro(name);
    }
}

// The label edit ended: the file follows the new name, or the item keeps its old one, so that
// the list never shows a name that no file has.
void finishRename(QListWidgetItem* item) {
    QString oldName = item->data(Qt::UserRole).toString();
    QString newName = item->text().left(kMaxItemText);
    if (newName == oldName) return;
    QSignalBlocker blocker(dialogState.list);
    if (!newName.isEmpty() && renameMacro(fromQString(oldName), fromQString(newName))) {
        item->setText(newName);
        item->setData(Qt::UserRole, newName);
    } else {
        item->setText(oldName);
    }
}

void watchLongPress(QListWidget* list) {
    auto* timer = new QTimer(list);
    timer->setSingleShot(true);
    timer->setInterval(kLongPressMs);
    auto* pressedAt = new QPoint;
    QObject::connect(timer, &QTimer::timeout, list, [pressedAt] { openItemMenu(*pressedAt); });
    QObject::connect(list, &QObject::destroyed, [pressedAt] { delete pressedAt; });
    new EventHook(list->viewport(), [timer, pressedAt](QEvent* event) {
        switch (event->type()) {
            case QEvent::MouseButtonPress: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                if (mouse->button() == Qt::LeftButton) {
                    *pressedAt = mouse->position().toPoint();
                    timer->start();
                }
                break;
            }
            case QEvent::MouseMove: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                if ((mouse->position().toPoint() - *pressedAt).manhattanLength() > kLongPressSlop)
                    timer->stop();
                break;
            }
            case QEvent::MouseButtonRelease:
                timer->stop();
                break;
            default:
                break;
        }
        return false;
    });
}

QSize dialogSize(QWidget* parent) {
    // Full screen on the device: as large as the window it belongs to.
    if (parent != nullptr && parent->window() != nullptr) return parent->window()->size();
    return QSize(240, 320);
}

void buildDialog(QDialog& dialog) {
    dialog.setObjectName(QStringLiteral("macrosDialog"));
    dialog.setWindowTitle(QStringLiteral("Macros"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* title = new QLabel(macroMode ? QStringLiteral("Macro") : QStringLiteral("Shortcuts"));
    title->setObjectName(QStringLiteral("listTitle"));
    title->setStyleSheet(QStringLiteral("font-weight: bold; border-bottom: 1px solid gray;"));
    layout->addWidget(title);
    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("macroList"));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    nameByLabel(list, title);
    layout->addWidget(list, 1);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    auto* record = new QPushButton(QStringLiteral("Record"));
    ok->setObjectName(QStringLiteral("okButton"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    record->setObjectName(QStringLiteral("recordButton"));
    // Only a tap on OK itself accepts: Enter must not press it on the user's behalf.
    for (QPushButton* button : {ok, cancel, record}) {
        button->setAutoDefault(false);
        button->setDefault(false);
        // Three buttons share a 240-pixel row: none may claim the style's minimum width.
        button->setMinimumWidth(1);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    record->setVisible(macroMode);
    dialogState.dialog = &dialog;
    dialogState.list = list;

    QObject::connect(ok, &QPushButton::clicked, &dialog, [] { pressOk(); });
    QObject::connect(cancel, &QPushButton::clicked, &dialog, [] { pressCancel(); });
    QObject::connect(record, &QPushButton::clicked, &dialog, [] { pressRecord(); });
    QObject::connect(list, &QListWidget::itemClicked, &dialog, [list](QListWidgetItem* item) {
        int row = list->row(item);
        if (row >= 0) dialogState.listSelection = row;
    });
    QObject::connect(list, &QWidget::customContextMenuRequested, &dialog,
                     [](QPoint at) { openItemMenu(at); });
    QObject::connect(list, &QListWidget::itemChanged, &dialog,
                     [](QListWidgetItem* item) { finishRename(item); });
    watchLongPress(list);
    // The window's close button and Escape go the way of Cancel, with its question.
    new EventHook(&dialog, [](QEvent* event) {
        bool escape = event->type() == QEvent::KeyPress &&
                      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
        if (event->type() != QEvent::Close && !escape) return false;
        if (dialogState.dialog->isVisible()) {
            event->ignore();
            QTimer::singleShot(0, dialogState.dialog, [] { pressCancel(); });
        }
        return true;
    });
}

}  // namespace

void fillMacroList(QListWidget* list, bool refill) {
    QSignalBlocker blocker(list);
    if (refill) list->clear();
    std::vector<plat::FolderEntry> entries;
    std::u16string folder = dataDir + u"\\keyWarden";
    if (!plat::listFolder(folder, entries)) return;
    for (const plat::FolderEntry& entry : entries) {
        if (entry.isFolder || entry.name.size() < 4) continue;
        std::u16string_view name(entry.name);
        if (!plat::equalsNoCase(name.substr(name.size() - 4), u".mac")) continue;
        QString shown = toQString(name.substr(0, name.size() - 4));
        auto* item = new QListWidgetItem(shown, list);
        item->setData(Qt::UserRole, shown);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
}

bool renameMacro(std::u16string_view oldName, std::u16string_view newName) {
    if (!isSafeFileName(newName) || !isSafeFileName(oldName)) return false;
    std::u16string from = macroPath(oldName);
    std::u16string to = macroPath(newName);
    if (!plat::fileExists(from)) return false;
    // A name that differs only in letter case is the same file on the device.
    if (plat::fileExists(to) && !plat::equalsNoCase(from, to)) return false;
    return plat::moveFile(from, to, false);
}

int runMacrosDialog(QWidget* parent) {
    QDialog dialog(parent);
    buildDialog(dialog);
    appState.macrosDialog = &dialog;
    appState.refillMacroList = refillFromRecording;
    chosenName.clear();
    fillList(false);
    dialog.resize(dialogSize(parent));
    int result = dialog.exec();
    // The dialog object ends here: nothing may refill or raise it afterwards.
    appState.macrosDialog = nullptr;
    dialogState = MacrosDialogState{};
    return result == QDialog::Accepted ? 1 : 0;
}

}  // namespace kw
