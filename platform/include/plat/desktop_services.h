// What the desktop around the system offers in place of the handheld's own applications and
// shell: the calendar, tasks and contacts applications for new items, the on-screen keyboard
// for the input panel, and the desktop's own application menu for the Start menu.
#pragma once

namespace plat {

enum class DesktopService {
    newAppointment,  // the default application for text/calendar
    newTask,         // the same: tasks live in the calendar
    newContact,      // the default application for text/vcard (else text/x-vcard)
    inputPanel,      // squeekboard (sm.puri.OSK0) in a Wayland session, onboard on X11
};

// Whether something on this system can serve it.
bool desktopServiceAvailable(DesktopService service);
// Starts the application, or shows the on-screen keyboard when hidden and hides it when shown.
// False when nothing can serve it.
bool performDesktopService(DesktopService service);

// Opens the desktop's own application menu: the command HKLM\Platform "StartMenuCommand"
// (split at blanks, no shell) when set, else the one of the desktop XDG_CURRENT_DESKTOP names
// where its program is installed; an empty "StartMenuCommand" asks for none. Without one,
// keyWarden's own popup (kwshell --start-menu) where an X display is there to show it. False
// when nothing was started.
bool openApplicationMenu();
// Whether openApplicationMenu has something to open: a command, or an X display for the popup.
bool applicationMenuAvailable();

}  // namespace plat
