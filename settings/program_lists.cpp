// Filling the application list and the action combo boxes from the Start Menu tree, the
// shortcut list from kwShortcuts.txt, and the document picker.
#include "settings/program_lists.h"
#include "settings/lang_text_qt.h"

#include <QComboBox>
#include <QFileDialog>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStringList>

#include <algorithm>
#include <vector>

#include "plat/files.h"
#include "plat/paths.h"
#include "plat/session.h"
#include "plat/text.h"
#include "settings/lang_text.h"
#include "shared/profile_select.h"
#include "shared/settings.h"

namespace kw {

namespace {

// Counted in bytes of the file, before the conversion to UTF-16.
constexpr std::size_t kMaxShortcutName = 259;
constexpr char kSectionSign = '\xA7';

// Only the last extension goes: "a.b.lnk" gives "a.b", and a name without a dot stays whole.
std::u16string baseName(const std::u16string& fileName) {
    std::size_t dot = fileName.rfind(u'.');
    return dot == std::u16string::npos ? fileName : fileName.substr(0, dot);
}

bool hasProfile(const std::u16string& name) { return ensureProfile(name, false, u""); }

// The names found below one folder, collected first so that each list is filled and sorted once.
struct FoundNames {
    QStringList actions;
    QStringList applications;
};

// Walks the tree depth first and appends to found without touching any list box. A folder that
// cannot be listed is skipped, and the names gathered so far stay. The same name in two folders is
// collected twice.
void collectFolder(std::u16string_view folder, bool wantApplications, FoundNames& found) {
    std::vector<plat::FolderEntry> entries;
    if (!plat::listFolder(folder, entries)) return;
    for (const plat::FolderEntry& entry : entries) {
        std::u16string path(folder);
        path += u'\\';
        path += entry.name;
        if (entry.isFolder) {
            // Links to folders are left alone, as in the shortcut search: a loop never ends.
            if (!entry.isLink) collectFolder(path, wantApplications, found);
            continue;
        }
        std::u16string name = baseName(entry.name);
        found.actions.append(toQString(name));
        // The comparison respects letter case and affects the application list only; the action
        // boxes receive the name regardless.
        if (wantApplications && name.find(u"keyWarden") == std::u16string::npos)
            found.applications.append(toQString(hasProfile(name) ? u"*" + name : name));
    }
}

// A null box is allowed and ignored, which lets callers pass on optional boxes unchecked. With
// first the old entries are replaced; otherwise the names join those present and the whole box is
// sorted again.
void addNames(QComboBox* box, const QStringList& names, bool first, const QString& firstEntry) {
    if (box == nullptr) return;
    // Clearing and refilling would otherwise report changes of the selection as if the user had
    // made them.
    QSignalBlocker blocker(box);
    if (first) {
        box->clear();
        box->addItem(firstEntry);
    }
    box->addItems(names);
    sortEntries(box);
}

}  // namespace

void sortEntries(QComboBox* box) {
    // Entry 0 is fixed, so with fewer than three entries there is nothing to reorder.
    if (box->count() < 3) return;
    QSignalBlocker blocker(box);
    QStringList rest;
    rest.reserve(box->count() - 1);
    for (int i = 1; i < box->count(); ++i) rest.append(box->itemText(i));
    // Names that differ only in case keep their relative order. The star of a name with a profile
    // takes part in the comparison, so starred names come before those beginning with a letter.
    std::stable_sort(rest.begin(), rest.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    // Read before clear(), which would lose it. Only an editable box gets its text back.
    QString keep = box->currentText();
    QString first = box->itemText(0);
    box->clear();
    box->addItem(first);
    box->addItems(rest);
    if (box->isEditable()) box->setEditText(keep);
}

// The star counts as part of the entry: "Calc" does not find "*Calc".
int findEntryBeginningWith(const QComboBox* box, const QString& text) {
    for (int i = 0; i < box->count(); ++i)
        if (box->itemText(i).startsWith(text, Qt::CaseInsensitive)) return i;
    return -1;
}

void fillProgramLists(std::u16string_view folder, QComboBox* appList, QComboBox* pressBox,
                      QComboBox* doubleClickBox, QComboBox* holdBox, bool topLevel) {
    FoundNames found;
    // A Wayland shell shows no client its desktop, so there the Today Screen does nothing.
    if (topLevel && appList != nullptr && !plat::isWaylandSession()) {
        std::u16string today(kTodayEntry);
        found.applications.append(toQString(hasProfile(today) ? u"*" + today : today));
    }
    // One walk serves all four boxes; application names, with their profile lookups, are gathered
    // only when there is a list to show them.
    collectFolder(folder, appList != nullptr, found);
    addNames(appList, found.applications, topLevel, toQString(kDefaultEntry));
    for (QComboBox* box : {pressBox, doubleClickBox, holdBox})
        addNames(box, found.actions, topLevel, QString());
}

// The list is emptied before the file is opened, so after a refill without a readable file it
// stays empty.
void fillShortcutList(QListWidget* list, bool refill) {
    if (refill) list->clear();
    plat::Mapping mapping = plat::mapFileReadOnly(dataFilePath(u"kwShortcuts.txt"));
    if (!plat::isValid(mapping)) return;
    const char* begin = reinterpret_cast<const char*>(mapping.data);
    std::string_view file(begin, mapping.size);
    std::size_t at = 0;
    while (at < file.size()) {
        // Each round takes the name before the sign and skips the rest of that line. In "Copy",
        // sign, "x", CR LF, the sign is at 4 and the line end at 6, so the next name starts at 8.
        // Text after the last sign yields no entry, and a last line without CR LF is still listed.
        std::size_t sign = file.find(kSectionSign, at);
        if (sign == std::string_view::npos) break;
        std::string_view name = file.substr(at, std::min(sign - at, kMaxShortcutName));
        list->addItem(toQString(plat::toUtf16(name)));
        std::size_t lineEnd = file.find("\r\n", sign + 1);
        if (lineEnd == std::string_view::npos) break;
        at = lineEnd + 2;
    }
    // Both breaks leave only the loop and so pass through here; the names have been converted into
    // strings of their own by then.
    plat::unmapFile(mapping);
}

QString documentFilter(int filter) {
    static const char* const filters[] = {
        "Wave (*.wav)",
        "Music (*.mp3 *.wav *.asx *.wma)",
        "Documents (*.pwi *.psw *.pxl)",
        "Graphics (*.bmp *.gif *.jpg)",
        "All files (*)",
    };
    // Out-of-range numbers go to the nearest filter: 0 gives Wave, 9 gives All files, and 3 gives
    // index 2, Documents.
    return QString::fromLatin1(filters[std::clamp(filter, 1, 5) - 1]);
}

std::optional<std::u16string> pickDocument(QWidget* owner, int filter) {
    QFileDialog dialog(owner, toQString(langText(settings.lang, 21, u"Find File")));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    QStringList filters;
    for (int i = 1; i <= 5; ++i) filters.append(documentFilter(i));
    dialog.setNameFilters(filters);
    // The preselected filter must match an entry of the list exactly, so both come from
    // documentFilter.
    dialog.selectNameFilter(documentFilter(filter));
    if (std::optional<std::string> documents = plat::hostPath(u"\\My Documents"))
        dialog.setDirectory(QString::fromStdString(*documents));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    std::u16string path = plat::devicePath(dialog.selectedFiles().first().toStdString());
    // A path that does not fit the platform's path buffer could not be opened later.
    if (path.empty() || path.size() >= plat::kMaxPath) return std::nullopt;
    return path;
}

bool isSafeFileName(std::u16string_view name) {
    // The test for an empty name has to precede name.back() below, which needs at least one
    // character.
    if (name.empty() || name == u"." || name == u"..") return false;
    // "name.cfg" or "name.mac" below "\My Documents\keyWarden\" must still fit a path.
    if (name.size() > 200) return false;
    for (char16_t c : name) {
        if (c < 0x20 || c == 0x7F) return false;
        if (std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) return false;
    }
    // Trailing dots and blanks vanish from names on the device's file system.
    char16_t last = name.back();
    return last != u'.' && last != u' ';
}

}  // namespace kw
