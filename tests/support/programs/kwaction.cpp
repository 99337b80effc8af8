// Performs actions the way keyRouter does after a button event, without the button event:
// loads the settings, the profile table and the default profile, takes the foreground window
// and its program's profile, then runs each step of its command line.
//
//   kwaction STEP...     STEP = KEY KIND (hex or decimal key code, kind 0 press, 1 double
//                        click, 2 hold) | wait MS (serves messages and timers meanwhile) |
//                        log (turns the logging switch on)
//
// Lines: "ready WINDOW" (its own service window), "foreground WINDOW PROFILE|-",
// "result N" after each action, "done".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "plat/desktop.h"
#include "plat/messages.h"
#include "plat/process.h"
#include "plat/text.h"
#include "plat/window.h"
#include "service/actions.h"
#include "service/service_state.h"
#include "service/window_services.h"
#include "shared/hotkeys.h"
#include "shared/profile.h"
#include "shared/profile_select.h"
#include "shared/profile_table.h"
#include "shared/settings.h"

namespace {

plat::LResult actionWindowProc(plat::Window window, std::uint32_t message, plat::WParam wParam,
                               plat::LParam lParam) {
    if (message == plat::WM_TIMER && wParam == kw::IDT_FULLSCREEN) kw::fullScreenStep();
    return plat::defWindowProc(window, message, wParam, lParam);
}

void serveFor(std::uint32_t ms) {
    std::uint32_t end = plat::getTickCount() + ms;
    while (static_cast<std::int32_t>(end - plat::getTickCount()) > 0) {
        plat::Message msg;
        while (plat::peekMessage(msg)) plat::dispatchMessage(msg);
        plat::sleep(5);
    }
}

// The foreground window's program picks the application profile, as at a button event.
void takeForeground() {
    kw::ServiceState& state = kw::serviceState;
    state.lastForeground = plat::getForegroundWindow();
    std::u16string path =
        plat::getModuleFileName(plat::getWindowThreadProcessId(state.lastForeground));
    std::optional<std::u16string> name = kw::findProfileByModule(std::nullopt, path);
    int flags = kw::loadProfile(kw::appProfile, name);
    state.noDefaults = kw::decodeProfileFlags(flags).noDefaults;
    std::printf("foreground %u %s\n", state.lastForeground,
                name ? plat::toUtf8(*name).c_str() : "-");
}

}  // namespace

int main(int argc, char** argv) {
    plat::initCommandLine(argc, argv);
    kw::ServiceState& state = kw::serviceState;
    kw::initButtonKeyTable(kw::kRouterTableLength);
    plat::registerClass(u"kwActionCls", actionWindowProc);
    state.mainWindow = plat::createWindow(u"kwActionCls", u"kwAction", 0, 0, 0, 0, 0, 0);
    if (state.mainWindow == plat::kNoWindow) return 2;
    kw::resolveFolders();
    kw::readSettings();
    kw::getAllConfig();
    kw::clearProfile(kw::appProfile);
    kw::loadProfile(kw::defaultProfile, std::nullopt);
    std::printf("ready %u\n", state.mainWindow);
    takeForeground();
    std::fflush(stdout);

    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "log") == 0) {
            kw::logging = true;
            continue;
        }
        if (std::strcmp(argv[i], "wait") == 0 && i + 1 < argc) {
            serveFor(static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 0)));
            continue;
        }
        if (i + 1 >= argc) return 2;
        auto key = static_cast<std::uint32_t>(std::strtoul(argv[i], nullptr, 0));
        auto kind = static_cast<kw::ActionKind>(std::atoi(argv[++i]));
        std::printf("result %d\n", kw::performAction(key, kind));
        std::fflush(stdout);
    }
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}
