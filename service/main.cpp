// keyRouter: the background service that owns the device's buttons as hot keys. One instance
// per device; it runs until its hidden window is destroyed.
#include <cstdio>
#include <string>

#include "plat/process.h"
#include "plat/sync.h"
#include "plat/window.h"
#include "service/service_state.h"
#include "shared/hotkeys.h"
#include "shared/log.h"
#include "shared/profile_table.h"

namespace {

// Orderly end after the message loop: keys back, table and list freed.
void shutdownService() {
    kw::writeLog("Quit keyRouter...");
    kw::setAllHotKeys(kw::serviceState.mainWindow, false);
    kw::releaseProfileTable();
    kw::serviceState.disabledList.reset();
}

}  // namespace

int main(int argc, char** argv) {
    plat::initCommandLine(argc, argv);
    bool alreadyExists = false;
    plat::Mutex mutex = plat::createMutex(kw::kRouterClass, alreadyExists);
    if (!plat::isValid(mutex)) return 0;
    if (alreadyExists) {
        plat::closeMutex(mutex);
        return 0;
    }

    plat::sleep(1000);
    if (kw::initializeService() == plat::kNoWindow) {
        // No window system: there is nothing the service could receive.
        std::string why = plat::displayServerProblem();
        std::fprintf(stderr, "keyRouter: cannot start: %s\n",
                     why.empty() ? "its window could not be made" : why.c_str());
        plat::closeMutex(mutex);
        return 1;
    }
    kw::writeLog("keyRouter started");

    plat::Message msg;
    while (plat::getMessage(msg)) {
        plat::translateMessage(msg);
        plat::dispatchMessage(msg);
    }

    shutdownService();
    plat::closeMutex(mutex);
    return static_cast<int>(msg.wParam);
}
