// Key state told as it changes. A program whose loop reads its connection may watch a key
// (KEYWATCH); from then on the host writes "KEY <vk> DOWN|UP" there whenever what it knows of
// the key changes, so the program answers GetAsyncKeyState without asking. A key's change is
// told before any hot key that follows it, so the holder of a press never reads a state older
// than the press. Only what the events already read say counts here: the X server is never
// asked (without its raw key events nothing can be watched).
#include "key_watch.h"

#include <algorithm>

#include "evdev_host.h"
#include "host.h"
#include "wayland_input.h"

namespace devhost {

namespace {

constexpr std::uint32_t kLastVk = 0xFF;

bool knownDown(const Host& host, const KeyWatch& w) {
    return evdevKeyDown(host, w.vk) || (host.wayland && waylandKeyDown(host, w.vk)) ||
           std::any_of(w.codes.begin(), w.codes.end(),
                       [&](KeyCode code) { return xKnownDown(host, code); });
}

void tell(Host& host, Client& client, KeyWatch& w) {
    bool down = knownDown(host, w);
    if (down == w.told) return;
    w.told = down;
    reply(host, client, "KEY " + std::to_string(w.vk) + (down ? " DOWN" : " UP"));
}

}  // namespace

bool watchKey(Host& host, Client& client, std::uint32_t vk, bool& down) {
    if (!client.readsMessages || vk == 0 || vk > kLastVk || (host.dpy && !host.rawKeyEvents))
        return false;
    auto known = std::find_if(client.keyWatches.begin(), client.keyWatches.end(),
                              [&](const KeyWatch& w) { return w.vk == vk; });
    if (known == client.keyWatches.end()) {
        client.keyWatches.push_back({vk, host.dpy ? xCodesForVk(host, vk) : std::vector<KeyCode>{}});
        known = client.keyWatches.end() - 1;
    }
    known->told = knownDown(host, *known);
    down = known->told;
    return true;
}

void tellWatchedKeys(Host& host) {
    for (auto& [fd, client] : host.clients)
        for (KeyWatch& w : client.keyWatches) tell(host, client, w);
}

void keymapChangedForWatches(Host& host) {
    for (auto& [fd, client] : host.clients)
        for (KeyWatch& w : client.keyWatches) w.codes = xCodesForVk(host, w.vk);
}

}  // namespace devhost
