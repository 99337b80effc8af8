// Hot-key registration: each call is one request to the device host, which holds the key
// grabs and routes the presses. Without a device host every call fails.
#include "plat/hotkey.h"

#include <string>

#include "devhost_link.h"

namespace plat {

namespace {
bool ok(const std::string& reply) { return reply == "OK"; }
}  // namespace

bool registerHotKey(Window window, std::uint32_t id, std::uint32_t modifiers, std::uint32_t vk) {
    if (window == kNoWindow) return false;
    return ok(devhost::call("HOTKEY " + std::to_string(window) + " " + std::to_string(id) + " " +
                            std::to_string(modifiers) + " " + std::to_string(vk)));
}

bool unregisterHotKey(Window window, std::uint32_t id) {
    return ok(devhost::call("UNHOTKEY " + std::to_string(window) + " " + std::to_string(id)));
}

bool unregisterFunc1(std::uint32_t modifiers, std::uint32_t vk) {
    return ok(devhost::call("UNREGFUNC1 " + std::to_string(modifiers) + " " +
                            std::to_string(vk)));
}

}  // namespace plat
