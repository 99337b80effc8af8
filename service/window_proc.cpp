// The service window's procedure: the close request it survives, its timers, the button event,
// low memory, and the messages of the settings program.
#include "plat/messages.h"
#include "plat/window.h"
#include "service/service_state.h"
#include "service/window_services.h"
#include "shared/hotkeys.h"
#include "shared/log.h"
#include "shared/profile.h"
#include "shared/profile_table.h"
#include "shared/settings.h"

namespace kw {

namespace {

void refreshSettings(ServiceState& state) {
    try {
        writeLog("MSG_REFRESH_SETTINGS");
        setAllHotKeys(state.mainWindow, false);
        loadProfile(defaultProfile, std::nullopt);
        readSettings();
        getAllConfig();
        setAllHotKeys(state.mainWindow, true);
        // The next button event chooses the application profile afresh.
        state.lastForeground = plat::kNoWindow;
    } catch (...) {
        writeLog("** Exception: MSG_REFRESH_SETTINGS **");
    }
}

// The profiles in force stay; only the button codes and the table are taken anew.
void reloadKeys(ServiceState& state) {
    setAllHotKeys(state.mainWindow, false);
    readSettings();
    getAllConfig();
    setAllHotKeys(state.mainWindow, true);
}

void onTimer(ServiceState& state, plat::WParam id) {
    if (id == IDT_FULLSCREEN) {
        fullScreenStep();
    } else if (id == IDT_HOLD_GUARD) {
        plat::killTimer(state.mainWindow, state.holdGuardTimer);
        state.holdGuardTimer = 0;
    }
}

}  // namespace

plat::LResult serviceWindowProc(plat::Window window, std::uint32_t message, plat::WParam wParam,
                                plat::LParam lParam) {
    ServiceState& state = serviceState;
    switch (message) {
    case plat::WM_DESTROY:
        plat::postQuitMessage(0);
        break;
    case plat::WM_CLOSE:
        writeLog("** shutdown keyRouter **");
        return 0;  // the service outlives a close request
    case plat::WM_TIMER:
        onTimer(state, wParam);
        break;
    case plat::WM_HOTKEY:
        onHotKey(wParam, lParam);
        break;
    case plat::WM_HIBERNATE:
        writeLog("** hibernate! **");
        break;
    case MSG_REFRESH_SETTINGS:
        refreshSettings(state);
        break;
    case MSG_RELOAD_KEYS:
        reloadKeys(state);
        break;
    case MSG_LOGGING:
        writeLog("MSG_LOGGING");  // written only when logging was on
        logging = !logging;
        storeServiceLogging(logging);
        break;
    case MSG_RECORD_ARM:
        state.recordArmed = true;
        break;
    case MSG_RECORD_DISARM:
        state.recordArmed = false;
        break;
    default:
        break;
    }
    return plat::defWindowProc(window, message, wParam, lParam);
}

}  // namespace kw
