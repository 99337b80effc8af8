// Action combo boxes: offering the action names, turning a box's text into a profile field's
// action string, and showing a stored action string again.
#include "settings/action_choices.h"
#include "settings/lang_text_qt.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QWidget>

#include <optional>

#include "plat/desktop_services.h"
#include "plat/text.h"
#include "settings/access_names.h"
#include "settings/action_list.h"
#include "settings/app_state.h"
#include "settings/inherited_mark.h"
#include "settings/macros_dialog.h"
#include "settings/program_lists.h"
#include "shared/profile.h"
#include "shared/profile_select.h"
#include "shared/settings.h"

namespace kw {

bool macroMode = false;
std::u16string chosenName;

namespace {

// The actions that name the handheld's own applications, and what serves them here.
std::optional<plat::DesktopService> serviceOf(std::string_view code) {
    if (code == "N1") return plat::DesktopService::newAppointment;
    if (code == "N2") return plat::DesktopService::newTask;
    if (code == "N3") return plat::DesktopService::newContact;
    if (code == "A3") return plat::DesktopService::inputPanel;
    return std::nullopt;
}

// Asked once: what the system offers does not change while the program runs.
bool servedHere(plat::DesktopService service) {
    static std::optional<bool> known[4];
    auto& answer = known[static_cast<int>(service)];
    if (!answer) answer = plat::desktopServiceAvailable(service);
    return *answer;
}

// Asked at every fill: the command it opens is a registry value a user may change meanwhile.
bool startMenuServed(std::string_view code) {
    return code != "M1" || plat::applicationMenuAvailable();
}

bool servedHere(const ActionRow& row) {
    std::optional<plat::DesktopService> service = serviceOf(row.code);
    return (!service || servedHere(*service)) && startMenuServed(row.code);
}

QString markedNotAvailable(const ActionRow& row) {
    return toQString(actionName(row, settings.lang)) +
           inLanguage({u" (not available here)", u" (hier nicht verfügbar)", u" (no disponible aquí)"});
}

// The name a row is listed by: an action nothing on this system serves keeps its place, so
// that stored profiles still show it, marked as not available.
QString listedName(const ActionRow& row) {
    return servedHere(row) ? toQString(actionName(row, settings.lang)) : markedNotAvailable(row);
}

// The code of the first row whose display name, plain or marked as not available, equals text,
// ignoring case: what the system serves may have changed since the box was filled.
std::optional<std::string_view> codeOfName(const QString& text) {
    for (const ActionRow& row : ActionList)
        if (QString::compare(toQString(actionName(row, settings.lang)), text, Qt::CaseInsensitive) == 0 ||
            QString::compare(markedNotAvailable(row), text, Qt::CaseInsensitive) == 0)
            return row.code;
    return std::nullopt;
}

const ActionRow* rowOfCode(std::string_view text) {
    for (const ActionRow& row : ActionList)
        if (text.substr(0, 2) == row.code) return &row;
    return nullptr;
}

QString afterLastBackslash(const QString& path) { return path.mid(path.lastIndexOf(u'\\') + 1); }

// The picking codes ask for their name or path. False when the pick was abandoned in a way that
// leaves nothing to store.
bool completePick(QComboBox* box, QWidget* owner, const QString& typed, std::string& action) {
    if (action == "MC" || action == "MT") {
        macroMode = action == "MC";
        runMacrosDialog(appState.mainWindow != nullptr ? appState.mainWindow : owner);
        action += plat::toAnsi(chosenName);
        if (macroMode) {
            std::u16string shown = chosenName.substr(0, chosenName.find(u'.'));
            box->setEditText(QStringLiteral("{Macro} ") + toQString(shown));
        } else {
            box->setEditText(QStringLiteral("{Shortcut} ") + toQString(chosenName));
        }
        return true;
    }
    if (action == "DC") {
        std::optional<std::u16string> path = pickDocument(nullptr, 3);
        // A cancelled picker leaves the stored assignment as it was rather than storing a
        // document action that opens nothing.
        if (!path) return false;
        action += plat::toAnsi(*path);
        QString shown = toQString(*path);
        if (shown.contains(u'\\'))
            box->setEditText(QStringLiteral("{Document} ") + afterLastBackslash(shown));
        else
            box->setEditText(typed);
        return true;
    }
    return true;
}

ProfileBuffer& editedProfile(bool defaultSelected) {
    return defaultSelected ? defaultProfile : appProfile;
}

}  // namespace

const char* actionBoxName(ActionKind kind) {
    switch (kind) {
        case press: return "pressBox";
        case doubleClick: return "doubleClickBox";
        case hold: return "holdBox";
    }
    return "";
}

QComboBox* actionBox(QWidget* buttonsPage, ActionKind kind) {
    if (buttonsPage == nullptr) return nullptr;
    return buttonsPage->findChild<QComboBox*>(QString::fromLatin1(actionBoxName(kind)));
}

void fillActionNames(QComboBox* box) {
    QSignalBlocker blocker(box);
    QStringList names;
    for (const ActionRow& row : ActionList) names.append(listedName(row));
    box->addItems(names);
    sortEntries(box);
}

StoreResult storeAction(QWidget* buttonsPage, bool defaultSelected, int part, ActionKind kind,
                        ProfileLearning* learned) {
    QComboBox* box = actionBox(buttonsPage, kind);
    if (box == nullptr || part < 0 || part > 9) return StoreResult::failed;
    if (!defaultSelected) {
        std::u16string fileName = appState.currentProfile;
        toFileName(fileName);
        if (!isSafeFileName(fileName)) {
            if (learned != nullptr) *learned = ProfileLearning::badName;
            return StoreResult::failed;
        }
        if (!ensureProfile(appState.currentProfile, true, appState.currentProfile, learned))
            return StoreResult::failed;
    }
    QString typed = box->currentText().left(static_cast<qsizetype>(kMaxActionText));
    std::optional<std::string_view> code = codeOfName(typed);
    std::string action = code ? std::string(*code) : plat::toAnsi(fromQString(typed));
    int field = part * 3 + kind;
    if (!completePick(box, buttonsPage, typed, action)) {
        // The box shows what the profile holds, so that it never keeps a display form that a
        // later store would take for a program name.
        showStoredAction(buttonsPage, defaultSelected, part, kind);
        return StoreResult::unchanged;
    }
    if (action.size() > kMaxActionText) return StoreResult::failed;
    return setProfileField(editedProfile(defaultSelected), field, action) ? StoreResult::stored
                                                                          : StoreResult::failed;
}

void showAction(QComboBox* box, std::string_view text) {
    QSignalBlocker blocker(box);
    if (text.size() < 2) {
        box->setCurrentIndex(0);
        return;
    }
    const ActionRow* row = rowOfCode(text);
    if (row == nullptr) {
        QString name = toQString(plat::toUtf16(text));
        int index = findEntryBeginningWith(box, name);
        // A program whose Start Menu entry is gone keeps showing its name, so that storing
        // the row again keeps the assignment.
        if (index >= 0)
            box->setCurrentIndex(index);
        else
            box->setEditText(name);
        return;
    }
    QString name = toQString(actionName(*row, settings.lang));
    int index = findEntryBeginningWith(box, name);
    if (index >= 0) box->setCurrentIndex(index);
    else box->setEditText(name);
    if (row->code == "MC" || row->code == "MT") {
        std::string_view rest = text.substr(2);
        rest = rest.substr(0, rest.find(".mac"));
        box->setEditText(name + u' ' + toQString(plat::toUtf16(rest)));
    } else if (row->code == "DC") {
        QString path = toQString(plat::toUtf16(text.substr(2)));
        if (path.contains(u'\\')) box->setEditText(name + u' ' + afterLastBackslash(path));
    }
}

void showStoredAction(QWidget* buttonsPage, bool defaultSelected, int part, ActionKind kind) {
    if (part < 0 || part > 9) return;
    int field = part * 3 + kind;
    std::string text(getProfileField(editedProfile(defaultSelected), field));
    bool inherited = false;
    if (!defaultSelected && text.empty() && !appState.noDefaultsShown) {
        text = getProfileField(defaultProfile, field);
        inherited = !text.empty();
    }
    if (QComboBox* box = actionBox(buttonsPage, kind)) {
        showAction(box, text);
        markInherited(box, inherited);
    }
}

void showPartActions(QWidget* buttonsPage, bool defaultSelected, int part) {
    for (ActionKind kind : {press, doubleClick, hold})
        showStoredAction(buttonsPage, defaultSelected, part, kind);
}

}  // namespace kw
