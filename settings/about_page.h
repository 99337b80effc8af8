// The About page: the program's name and version, the maker's word, and the program icon,
// which switches logging on and off for both programs.
#pragma once

class QWidget;

namespace kw {

QWidget* createAboutPage(QWidget* parent);

// The icon's tap: flips the logging switch and tells the service to flip its own; when
// logging is now on, the sound file plays and the number of wave devices is logged.
void toggleLogging();

}  // namespace kw
