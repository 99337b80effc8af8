// The settings program's start and end: one copy only, the settings and profiles loaded, the
// main window made, the service started or told to reload its keys; at the end the log line
// and the profile table released.
#pragma once
#include <QWidget>

namespace kw {

// A running copy's main window is brought to the front: true, and this copy must end.
bool bringRunningCopyToFront();

// Start-up after the single-instance check, up to the message loop. Null when the main window
// could not be made (logged); the program then ends with 0.
QWidget* startSettingsProgram();

// After the message loop: logs the shutdown, releases the profile table, returns exitCode.
int endSettingsProgram(int exitCode);

// Sizes the application font for the screen: the device's small face on a device-sized
// screen, a larger one on a desktop.
void setUpFonts();

}  // namespace kw
