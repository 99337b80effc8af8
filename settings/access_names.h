// The names that assistive programs (screen readers) read for the controls, in the program's
// language. A control that shows a text is read by that text; these are the names of the
// controls that show a picture, and of those that a label beside them names.
#pragma once
#include <QString>

#include <array>

class QLabel;
class QWidget;

namespace kw {

enum class AccessName {
    pad,            // the navigation pad picture
    deleteProfile,  // the Buttons page's delete symbol
    help,           // the help symbol of every page
    unmapButton,    // the Settings page's delete symbol
    startLearning,
    stopLearning,
    logging,        // the About page's icon
};

// The English, German or Spanish text of a table row, by settings.lang (English for any value
// but 1 and 2).
QString inLanguage(const std::array<const char16_t*, 3>& texts);

// The name in the language of settings.lang (English for any value but 1 and 2).
QString accessName(AccessName name);
// "Button 1" ... "Button 5" for hardware button p (0 to 4).
QString buttonAccessName(int p);
// The save symbol of the row that label names.
QString saveAccessName(const QLabel* rowLabel);

// The label names control: it is the label's buddy, and its name is the label's text without
// the trailing colon.
void nameByLabel(QWidget* control, QLabel* label);

}  // namespace kw
