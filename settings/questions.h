// The program's questions and instructions: message boxes captioned "keyWarden".
#pragma once
#include <string_view>

class QWidget;

namespace kw {

// Yes / No question; true for Yes.
bool askYesNo(QWidget* parent, std::u16string_view text);
// An instruction with an OK button.
void tell(QWidget* parent, std::u16string_view text);

}  // namespace kw
