// keyRouter's initialisation: the hidden window, the folders, the profile buffers, what the
// device is and which appointment program it has, the disabled list, then settings, profile
// table, default profile and hot keys.
#include <algorithm>
#include <string>

#include "plat/process.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "plat/window.h"
#include "service/disabled_apps.h"
#include "service/service_state.h"
#include "shared/hotkeys.h"
#include "shared/profile.h"
#include "shared/profile_table.h"
#include "shared/settings.h"

namespace kw {

ServiceState serviceState;

namespace {

// SPI_GETOEMINFO fills a buffer of 2048 bytes: 1023 characters and the terminator.
constexpr std::size_t kOemInfoChars = 1023;

plat::Window createServiceWindow() {
    plat::unregisterClass(kRouterClass);
    plat::registerClass(kRouterClass, serviceWindowProc);
    return plat::createWindow(kRouterClass, kRouterTitle, 0, 0, 0, 0, 0, plat::kNoWindow);
}

void detectAppointmentPrograms(ServiceState& state) {
    for (std::u16string_view library : {u"PITools.dll", u"PINewEditUI.dll"}) {
        plat::Module module = plat::loadLibrary(library);
        if (module != nullptr) {
            state.hasPITools = true;
            plat::freeLibrary(module);
            return;
        }
    }
    plat::RegKey key;
    if (plat::regOpenKey(plat::RegRoot::localMachine, u"Software\\Developer One, Inc.\\Agenda Fusion",
                         key)) {
        state.hasAgendaFusion = true;
        plat::regCloseKey(key);
    }
}

}  // namespace

bool isHx4000OemInfo(std::u16string_view oemInfo) {
    std::u16string text = plat::toLower(oemInfo.substr(0, std::min(oemInfo.size(), kOemInfoChars)));
    return text.find(u"ipaq") != std::u16string::npos && text.find(u"hx4") != std::u16string::npos;
}

plat::Window initializeService() {
    ServiceState& state = serviceState;
    initButtonKeyTable(kRouterTableLength);
    // Off at start; kept before the window can be found, so the settings program never reads
    // the switch of a service that went before.
    storeServiceLogging(false);
    state.mainWindow = createServiceWindow();
    if (state.mainWindow == plat::kNoWindow) return plat::kNoWindow;

    resolveFolders();
    clearProfile(defaultProfile);
    clearProfile(appProfile);

    state.isHx4000 = isHx4000OemInfo(plat::getOemInfo());
    isHx4000 = state.isHx4000;
    detectAppointmentPrograms(state);
    state.disabledList = loadDisabledApps();

    readSettings();
    getAllConfig();
    loadProfile(defaultProfile, std::nullopt);
    setAllHotKeys(state.mainWindow, true);
    return state.mainWindow;
}

}  // namespace kw
