// Which of Qt's platform plugins shows keyWarden's windows: the one of the display server the
// platform serves, also where both answer (Xwayland sets DISPLAY in a Wayland session). Qt
// loads its plugins at run time, so a system can lack one the program needs.
#pragma once

namespace kw {

// Sets QT_QPA_PLATFORM for the application about to be made, unless the user named a plugin.
// In a Wayland session without Qt's Wayland plugin the window goes to the X display where
// there is one, and a line on stderr says why; false, after such a line, where there is none
// or where the session's display server does not answer (Qt itself would abort).
bool chooseQtPlatform();

}  // namespace kw
