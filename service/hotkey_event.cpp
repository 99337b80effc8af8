// The button event and the full-screen timer step. For now a button event is only logged; the
// classification into press, double click and hold, and the actions, come next.
#include "service/service_state.h"
#include "shared/log.h"
#include "shared/settings.h"

namespace kw {

void onHotKey(plat::WParam wParam, plat::LParam /*lParam*/) {
    try {
        if (logging) writeLogf("key: %X", static_cast<unsigned>(wParam));
    } catch (...) {
        writeLog("** Exception: WM_HOTKEY **");
    }
}

void onFullScreenTimer() {}

}  // namespace kw
