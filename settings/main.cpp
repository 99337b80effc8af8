// keyWarden, the settings program: edits the button profiles, the global settings and the
// macros, and keeps the button service informed.
#include <QApplication>

#include "plat/process.h"
#include "plat/session.h"
#include "settings/startup.h"

int main(int argc, char** argv) {
    plat::initCommandLine(argc, argv);  // read by nobody: the program takes no arguments
    // Before anything is made: a second copy only brings the first to the front.
    if (kw::bringRunningCopyToFront()) return 0;
    // The window goes where the platform serves this process, also where both display servers
    // answer (Xwayland sets DISPLAY in a Wayland session); a plugin the user named stays.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", plat::isWaylandSession() ? "wayland" : "xcb");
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
