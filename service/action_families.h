// The families of actions performAction dispatches to, one file each: system functions
// (A, S, M codes and the volume), new items and the record toggle, keystroke texts, and
// macros, documents and shortcuts.
#pragma once
#include <string_view>

namespace kw {

// actions_system.cpp: A1..A8, S1..S9, M1..M8 (other digits do nothing); V1/V2.
void performSystemAction(char family, char digit);
void stepVolume(bool up);

// new_items.cpp: N1 appointment, N2 task, any other N contact; R1.
void createOutlookItem(char kindDigit);
void toggleVoiceRecording();
// One line on stderr (and in the log when logging) that nothing on this system serves the
// action named.
void sayNotAvailable(std::string_view actionName);

// keystroke_text.cpp: "MT" + name.
void playKeystrokeText(std::string_view name);

// actions_files.cpp: "MC" + macro file name; "DC" + document path; a Start Menu shortcut name.
void playNamedMacro(std::string_view name);
void openDocumentOrShortcut(std::string_view text);

}  // namespace kw
