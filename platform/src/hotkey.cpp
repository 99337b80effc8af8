// Hot-key registration: each call is one request to the device host, which holds the key
// grabs and routes the presses. Without a device host every call fails.
//
// The host keeps a registration only while the connection that made it lasts, so the process
// keeps its own list of what it holds: a restarted host is given the list on the first new
// connection (with each key's age, so a key one program took from another stays taken), and
// keys asked for while no host ran are registered once one comes.
#include "plat/hotkey.h"

#include <algorithm>
#include <string>
#include <vector>

#include "devhost_link.h"
#include "plat/desktop.h"
#include "plat/keys.h"

namespace plat {

namespace {

struct Held {
    Window window = kNoWindow;
    std::uint32_t id = 0;
    std::uint32_t modifiers = 0;
    std::uint32_t vk = 0;
    std::int64_t since = 0;  // when the host granted it; 0 while it waits for a host
};

std::vector<Held>& held() {
    static std::vector<Held> list;
    return list;
}

constexpr std::uint32_t kIdentityMods = MOD_ALT | MOD_CONTROL | MOD_SHIFT;

bool sameKey(const Held& h, std::uint32_t modifiers, std::uint32_t vk) {
    return h.vk == vk && (h.modifiers & kIdentityMods) == (modifiers & kIdentityMods);
}

std::string hotKeyLine(const Held& h) {
    std::string line = "HOTKEY " + std::to_string(h.window) + " " + std::to_string(h.id) + " " +
                       std::to_string(h.modifiers) + " " + std::to_string(h.vk);
    if (h.since > 0) line += " " + std::to_string(h.since);
    return line;
}

void remember(const Held& entry) {
    auto& list = held();
    std::erase_if(list, [&](const Held& h) {
        return sameKey(h, entry.modifiers, entry.vk) ||
               (h.window == entry.window && h.id == entry.id && h.vk == entry.vk);
    });
    list.push_back(entry);
}

}  // namespace

namespace devhost {

bool holdsAnything() { return !held().empty(); }

void restoreHeld() {
    auto& list = held();
    // A window that is gone needs no keys; a key someone took later stays with them.
    std::erase_if(list, [](const Held& h) { return !isWindow(h.window); });
    for (auto it = list.begin(); it != list.end();) {
        std::string reply = callOnce(hotKeyLine(*it));
        if (reply.empty()) return;  // the host went again; the next connection tries anew
        if (reply != "OK") {
            it = list.erase(it);
            continue;
        }
        if (it->since == 0) it->since = monotonicMicros();
        ++it;
    }
}

}  // namespace devhost

bool registerHotKey(Window window, std::uint32_t id, std::uint32_t modifiers, std::uint32_t vk) {
    if (window == kNoWindow) return false;
    std::lock_guard guard(devhost::linkMutex());
    Held entry{window, id, modifiers, vk, 0};
    std::string reply = devhost::call(hotKeyLine(entry));
    if (reply == "OK") {
        entry.since = devhost::monotonicMicros();
        remember(entry);
        return true;
    }
    // No host to ask: the key is registered when one comes. A refusal is final.
    if (reply.empty()) remember(entry);
    return false;
}

bool unregisterHotKey(Window window, std::uint32_t id) {
    std::lock_guard guard(devhost::linkMutex());
    std::erase_if(held(), [&](const Held& h) { return h.window == window && h.id == id; });
    return devhost::call("UNHOTKEY " + std::to_string(window) + " " + std::to_string(id)) ==
           "OK";
}

bool unregisterFunc1(std::uint32_t modifiers, std::uint32_t vk) {
    std::lock_guard guard(devhost::linkMutex());
    std::erase_if(held(), [&](const Held& h) { return sameKey(h, modifiers, vk); });
    return devhost::call("UNREGFUNC1 " + std::to_string(modifiers) + " " +
                         std::to_string(vk)) == "OK";
}

}  // namespace plat
