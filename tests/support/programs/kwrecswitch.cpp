// Test helper: keyWarden's recording switch in a small program of its own. It owns a window of
// class "keyWARDENCls" titled "keyWarden", arms a recording the way the Macros dialog's Record
// button does (REC_ARMED, then MSG_RECORD_ARM to the service) and hands every WM_HOTKEY it
// receives to the switch, so that the service's forwarding of button 4 drives the recording
// through the touch filter library exactly as in the settings program.
//
//   kwrecswitch [--profile NAME]
//
// Prints "ready WINDOW armed=0|1" (whether the arm message found the service), then for each
// hot key "hotkey WPARAM LPARAM taken=0|1 state=N" with WPARAM and LPARAM in hex and N the
// switch's state after it. With --profile the application profile NAME is being edited (its
// file name goes into the macro's trailer); without, the default profile. Logging is on, so
// the switch's own log line appears in the common log.
#include <cstdio>
#include <string>

#include "plat/messages.h"
#include "plat/process.h"
#include "plat/text.h"
#include "plat/window.h"
#include "settings/app_state.h"
#include "settings/recording.h"
#include "settings/service_link.h"
#include "shared/settings.h"

namespace {

plat::LResult switchProc(plat::Window window, std::uint32_t message, plat::WParam wParam,
                         plat::LParam lParam) {
    if (message == plat::WM_HOTKEY) {
        bool taken = kw::onRecordHotKey();
        std::printf("hotkey %X %X taken=%d state=%d\n", wParam, lParam, taken ? 1 : 0,
                    static_cast<int>(kw::appState.recState));
        std::fflush(stdout);
        return 1;
    }
    return plat::defWindowProc(window, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    plat::initCommandLine(argc, argv);
    kw::resolveFolders();
    kw::logging = true;
    if (argc == 3 && std::string(argv[1]) == "--profile") {
        kw::appState.defaultSelected = false;
        kw::appState.currentProfile = plat::fromUtf8(argv[2]);
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: kwrecswitch [--profile NAME]\n");
        return 2;
    }
    if (!plat::registerClass(kw::kMainWindowClass, switchProc)) return 1;
    plat::Window window = plat::createWindow(kw::kMainWindowClass, kw::kSettingsTitle, 0, 0, 0,
                                             0, 0, plat::kNoWindow);
    if (window == plat::kNoWindow) return 1;
    kw::appState.mainWindowId = window;

    kw::appState.recState = kw::REC_ARMED;
    bool armed = kw::postToService(kw::MSG_RECORD_ARM);
    std::printf("ready %u armed=%d\n", window, armed ? 1 : 0);
    std::fflush(stdout);

    plat::Message msg;
    while (plat::getMessage(msg)) {
        plat::translateMessage(msg);
        plat::dispatchMessage(msg);
    }
    return 0;
}
