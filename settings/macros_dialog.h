// The Macros dialog: picks the macro or keyboard shortcut an assignment uses, records a new
// macro, renames and deletes macros.
#pragma once
#include <string>
#include <string_view>

class QListWidget;
class QWidget;

namespace kw {

// Runs the dialog modally over parent: macros when macroMode is set, else the names of
// kwShortcuts.txt. Sets chosenName (empty unless OK was pressed with an item picked). Returns
// 1 for OK, 0 for Cancel.
int runMacrosDialog(QWidget* parent);

// Lists the ".mac" files (any letter case) of the data folder, in listing order, each shown
// without its last four characters. With refill the list is emptied first.
void fillMacroList(QListWidget* list, bool refill);

// Renames the macro file of oldName to newName. Refused when newName is not a safe file name,
// the old file is missing or the new one exists already.
bool renameMacro(std::u16string_view oldName, std::u16string_view newName);

}  // namespace kw
