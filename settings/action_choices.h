// The three action combo boxes of the Buttons page: what they offer, how the text of a box
// becomes the action string of a profile field, and how a stored action string is shown again.
#pragma once
#include <string>
#include <string_view>

#include "shared/action_kind.h"
#include "shared/profile_select.h"

class QComboBox;
class QWidget;

namespace kw {

// Shared with the Macros dialog: whether it lists macros (set) or keyboard shortcuts, and the
// name the user picked there (empty when nothing was picked).
extern bool macroMode;
extern std::u16string chosenName;

// Longest action text a profile field takes from a combo box.
inline constexpr std::size_t kMaxActionText = 259;

// The combo box of a kind on the Buttons page (object names "pressBox", "doubleClickBox",
// "holdBox"); none when the page has no such box.
QComboBox* actionBox(QWidget* buttonsPage, ActionKind kind);
const char* actionBoxName(ActionKind kind);

// Adds the 35 action display names of the current language and keeps the box sorted.
void fillActionNames(QComboBox* box);

enum class StoreResult {
    stored,     // the box's action is in the profile field
    failed,     // nothing stored: the box keeps its text, the change is still pending
    unchanged,  // the pick was abandoned: the box shows the stored action again
};

// Stores what the combo box of kind shows into field part * 3 + kind of defaultProfile
// (defaultSelected) or appProfile. For an application profile the profile is made first when
// it does not exist yet; when that fails nothing is stored. "{Macro}", "{Shortcut}" and
// "{Document}" ask for the name or path first; a cancelled document pick stores nothing and
// shows the stored action again, as showPartActions shows it.
// learned, when given, says what the making of the profile did.
StoreResult storeAction(QWidget* buttonsPage, bool defaultSelected, int part, ActionKind kind,
                        ProfileLearning* learned = nullptr);

// Shows a stored action text in a combo box: its action's display name (with the macro,
// shortcut or document name after it), or the Start Menu entry it names.
void showAction(QComboBox* box, std::string_view text);

// Shows the three stored actions of a part; an empty field of an application profile shows the
// default profile's action unless "Disable default settings" is checked.
void showPartActions(QWidget* buttonsPage, bool defaultSelected, int part);
// The same for one kind of the part.
void showStoredAction(QWidget* buttonsPage, bool defaultSelected, int part, ActionKind kind);

}  // namespace kw
