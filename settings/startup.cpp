// Start-up and shutdown of the settings program, in the order the service relies on: the
// settings and profiles are read before the window exists, and the service hears of the
// program only once its window can receive the service's messages.
#include "settings/startup.h"

#include <QFont>
#include <QGuiApplication>
#include <QScreen>

#include "plat/desktop.h"
#include "plat/process.h"
#include "plat/window.h"
#include "settings/app_state.h"
#include "settings/frame.h"
#include "settings/help.h"
#include "settings/media_player.h"
#include "settings/platform_pump.h"
#include "settings/service_link.h"
#include "shared/hotkeys.h"
#include "shared/log.h"
#include "shared/profile.h"
#include "shared/profile_table.h"
#include "shared/settings.h"

namespace kw {

namespace {

// The service's window, or none.
plat::Window serviceWindow() { return plat::findWindow(kServiceClass, kServiceTitle); }

void startOrReloadService() {
    if (plat::Window service = serviceWindow()) {
        plat::postMessage(service, MSG_RELOAD_KEYS, 0, 0);
        return;
    }
    if (plat::createProcess(installDir + u"\\keyRouter.exe", u"") == 0) return;
    // The service needs a moment to make its window.
    plat::sleep(1000);
    if (plat::Window service = serviceWindow()) plat::postMessage(service, MSG_RELOAD_KEYS, 0, 0);
}

}  // namespace

bool bringRunningCopyToFront() {
    plat::Window running = plat::findWindow(kMainWindowClass, kSettingsTitle);
    if (running == plat::kNoWindow) return false;
    plat::setForegroundWindow(running);
    return true;
}

QWidget* startSettingsProgram() {
    plat::unregisterClass(kMainWindowClass);
    plat::registerClass(kMainWindowClass, mainWindowProc);
    resolveFolders();
    initButtonKeyTable(kSettingsTableLength);
    readSettings();
    getAllConfig();
    clearProfile(appProfile);
    clearProfile(defaultProfile);
    loadProfile(defaultProfile, std::u16string(u"default"));
    resetMediaPlayerButtons();
    // The switch flips both programs at once: start where the running service is.
    if (serviceWindow() != plat::kNoWindow) logging = readServiceLogging();

    QWidget* window = createMainWindow();
    if (!window) {
        writeLog("** keyWarden cannot start! **");
        return nullptr;
    }
    servePlatformMessages(window);
    writeLog("keyWARDEN started");
    appState.helpPrefix = helpPrefixFor(settings.lang);
    startOrReloadService();
    return window;
}

int endSettingsProgram(int exitCode) {
    writeLog("Shutdown keyWarden...");
    releaseProfileTable();
    return exitCode;
}

void setUpFonts() {
    // Tahoma where it is installed, else the narrowest common sans faces, which fit the
    // device's labels best.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("DejaVu Sans Condensed"),
                                QStringLiteral("Liberation Sans Narrow"),
                                QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    QScreen* screen = QGuiApplication::primaryScreen();
    QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 240, 320);
    bool device = area.width() <= 480 || area.height() <= 640;
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(device ? 11 : 16);
    QGuiApplication::setFont(font);
}

}  // namespace kw
