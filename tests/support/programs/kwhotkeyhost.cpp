// Hot-key holder for end-to-end tests: a hidden platform window that registers the hot keys
// named on its command line and prints one line per WM_HOTKEY it receives.
//
//   kwhotkeyhost [--take] [--state] MODIFIERS:VK ...      (numbers in decimal or 0x hex)
//
// --take first drops whoever holds each key (UnregisterFunc1), as a learning mode does.
// --state follows each hot key with the key's state as GetAsyncKeyState tells it then.
// Lines: "registered VK ok|fail" per key, "ready WINDOW", "hotkey WPARAM LPARAM" (hex),
// "state VK down|up".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plat/hotkey.h"
#include "plat/input.h"
#include "plat/messages.h"
#include "plat/window.h"

namespace {

bool printState = false;

plat::LResult hostProc(plat::Window window, std::uint32_t message, plat::WParam wParam,
                       plat::LParam lParam) {
    if (message == plat::WM_HOTKEY) {
        std::printf("hotkey 0x%x 0x%08x\n", wParam, lParam);
        if (printState) {
            std::uint32_t vk = lParam >> 16;
            bool down = (static_cast<std::uint16_t>(plat::getAsyncKeyState(vk)) & 0x8000u) != 0;
            std::printf("state 0x%x %s\n", vk, down ? "down" : "up");
        }
        std::fflush(stdout);
        return 0;
    }
    return plat::defWindowProc(window, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    if (!plat::registerClass(u"kwHotKeyHostCls", hostProc)) return 2;
    plat::Window window =
        plat::createWindow(u"kwHotKeyHostCls", u"kwHotKeyHost", 0, 0, 0, 10, 10, plat::kNoWindow);
    if (window == plat::kNoWindow) return 2;
    bool take = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--take") {
            take = true;
            continue;
        }
        if (arg == "--state") {
            printState = true;
            continue;
        }
        auto colon = arg.find(':');
        if (colon == std::string::npos) return 2;
        auto mods = static_cast<std::uint32_t>(std::strtoul(arg.substr(0, colon).c_str(), nullptr, 0));
        auto vk = static_cast<std::uint32_t>(std::strtoul(arg.substr(colon + 1).c_str(), nullptr, 0));
        if (take) plat::unregisterFunc1(mods, vk);
        bool ok = plat::registerHotKey(window, vk, mods, vk);
        std::printf("registered 0x%x %s\n", vk, ok ? "ok" : "fail");
    }
    std::printf("ready %u\n", window);
    std::fflush(stdout);
    plat::Message msg;
    while (plat::getMessage(msg)) {
        plat::translateMessage(msg);
        plat::dispatchMessage(msg);
    }
    return 0;
}
