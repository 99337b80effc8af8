// keyWarden, the settings program: edits the button profiles, the global settings and the
// macros, and keeps the button service informed.
#include <QApplication>

#include "plat/process.h"
#include "settings/qt_platform.h"
#include "settings/startup.h"

int main(int argc, char** argv) {
    plat::initCommandLine(argc, argv);  // read by nobody: the program takes no arguments
    // Before anything is made: a second copy only brings the first to the front.
    if (kw::bringRunningCopyToFront()) return 0;
    if (!kw::chooseQtPlatform()) return 1;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("keyWarden"));
    // The desktop entry it is installed with: a Wayland shell takes the window's app_id from it
    // and shows that entry's name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("keywarden"));
    kw::setUpFonts();
    if (!kw::startSettingsProgram()) return 0;
    int code = QApplication::exec();
    return kw::endSettingsProgram(code);
}
