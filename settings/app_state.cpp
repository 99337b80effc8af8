// keyWarden's process-wide state and the one way it talks to the service: posted messages.
#include "settings/app_state.h"

#include "plat/window.h"
#include "settings/service_link.h"

namespace kw {

SettingsAppState appState;

bool postToService(std::uint32_t message) {
    // Looked up every time: the service may have been started or ended meanwhile.
    plat::Window service = plat::findWindow(kServiceClass, kServiceTitle);
    if (service == plat::kNoWindow) return false;
    return plat::postMessage(service, message, 0, 0);
}

}  // namespace kw
