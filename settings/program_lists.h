// What the user can pick from outside the settings program: the applications of the Start Menu
// tree (as profiles and as programs to start), the named key sequences of kwShortcuts.txt, and
// documents through the open-file dialog. Also the sorting rule of the action combo boxes and
// the check of names the user gives to files.
#pragma once
#include <optional>
#include <string>
#include <string_view>

class QComboBox;
class QListWidget;
class QString;
class QWidget;

namespace kw {

inline constexpr std::u16string_view kDefaultEntry = u"*<Default>";
inline constexpr std::u16string_view kTodayEntry = u"Today Screen";

// Fills the application list (when given) and the action combo boxes (each when given) from the
// Start Menu folder tree. At the top level the lists are emptied first; the application list
// starts with "*<Default>" and "Today Screen", each action box with one empty entry. Every file
// below the folder adds its base name (the name cut at its last "."); the application list
// leaves out names containing "keyWarden" and marks names that have a profile with "*". The
// lists are sorted afterwards, their first entry staying first.
void fillProgramLists(std::u16string_view folder, QComboBox* appList, QComboBox* pressBox,
                      QComboBox* doubleClickBox, QComboBox* holdBox, bool topLevel);

// Sorts entries 1 onwards without regard to letter case; entry 0 (the empty entry, or
// "*<Default>") stays first.
void sortEntries(QComboBox* box);

// The index of the first entry that begins with text, ignoring case; -1 when none does.
int findEntryBeginningWith(const QComboBox* box, const QString& text);

// Lists the names of kwShortcuts.txt: the bytes before each section sign, at most 259 of them.
// With refill the list is emptied first.
void fillShortcutList(QListWidget* list, bool refill);

// The open-file dialog on filter 1 to 5 (Wave, Music, Documents, Graphics, All files) titled by
// text id 21. The chosen file as a device path of at most 259 characters; none when cancelled.
std::optional<std::u16string> pickDocument(QWidget* owner, int filter);

// The five filters of pickDocument, in Qt's "Name (patterns)" form; filter 1 is index 0.
QString documentFilter(int filter);

// Whether name may become a file name in the data folder: not empty, not "." or "..", no path
// separator, no character the file system refuses (control characters and \ / : * ? " < > |)
// and short enough for a path.
bool isSafeFileName(std::u16string_view name);

}  // namespace kw
