// Which keys are down on the X server, known from the input extension's raw key events: the
// server sends them to the root whatever grab stands, so the host learns every press and
// release as it happens, without asking. A held hot key whose keyboard grab was broken for an
// injection still has its release seen the moment it comes (a press right after it is a new
// press), and the key state costs no round trip. While the host's own keyboard grab stands
// the server sends it no raw events: the grab's key events tell it then. A server without
// the extension's version 2.2 leaves the host asking with XQueryKeymap, and the held keys'
// releases to polling.
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <vector>

#include "host.h"
#include "keytable.h"

namespace devhost {

namespace {

bool isDown(const char keys[32], KeyCode code) {
    return code != 0 && (keys[code >> 3] & (1 << (code & 7))) != 0;
}

// Down on any device: a key two keyboards hold stays down until both let go.
bool anyDown(const Host& host, KeyCode code) {
    return std::any_of(host.rawKeys.begin(), host.rawKeys.end(),
                       [&](const auto& kv) { return kv.second.test(code); });
}

void rawKey(Host& host, const XIRawEvent& e, bool down) {
    if (e.detail < 0 || e.detail > 255) return;
    auto code = static_cast<KeyCode>(e.detail);
    // A key known without its device: any device's release lets it go.
    if (!down) host.rawKeys[kKeysOfNoDevice].reset(code);
    host.rawKeys[e.sourceid].set(code, down);
    if (down || anyDown(host, code)) return;
    // A held hot key whose grab an injection broke: this release is its only word.
    auto held = host.held.find(code);
    if (held != host.held.end() && held->second.polled) keyReleased(host, code);
}

// Whether any of the keys is down now: as far as the events read so far tell, else asked of
// the server.
bool xKeysDown(Host& host, const std::vector<KeyCode>& codes) {
    if (codes.empty()) return false;
    if (host.rawKeyEvents) {
        serveXEvents(host);  // what has come so far
        return std::any_of(codes.begin(), codes.end(), [&](KeyCode c) { return anyDown(host, c); });
    }
    char keys[32] = {};
    XQueryKeymap(host.dpy, keys);
    return std::any_of(codes.begin(), codes.end(), [&](KeyCode c) { return isDown(keys, c); });
}

}  // namespace

void startKeyState(Host& host) {
    int event = 0, error = 0;
    int major = 2, minor = 2;
    if (!XQueryExtension(host.dpy, "XInputExtension", &host.xiOpcode, &event, &error) ||
        XIQueryVersion(host.dpy, &major, &minor) != Success || major < 2 ||
        (major == 2 && minor < 2)) {
        logLine(host, "no raw key events: key state is asked of the server");
        return;
    }
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask, XI_RawKeyPress);
    XISetMask(mask, XI_RawKeyRelease);
    XIEventMask selection{XIAllMasterDevices, static_cast<int>(sizeof mask), mask};
    XISelectEvents(host.dpy, host.root, &selection, 1);
    // Read after selecting: a key that goes up meanwhile is told by an event.
    char keys[32] = {};
    XQueryKeymap(host.dpy, keys);
    for (int code = 0; code < 256; ++code)
        if (isDown(keys, static_cast<KeyCode>(code)))
            host.rawKeys[kKeysOfNoDevice].set(static_cast<std::size_t>(code));
    host.rawKeyEvents = true;
}

bool handleKeyStateEvent(Host& host, XEvent& event) {
    if (event.type != GenericEvent || !host.rawKeyEvents ||
        event.xcookie.extension != host.xiOpcode)
        return false;
    if (!XGetEventData(host.dpy, &event.xcookie)) return true;
    const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
    if (event.xcookie.evtype == XI_RawKeyPress) rawKey(host, *raw, true);
    else if (event.xcookie.evtype == XI_RawKeyRelease) rawKey(host, *raw, false);
    XFreeEventData(host.dpy, &event.xcookie);
    return true;
}

void noteGrabbedKey(Host& host, KeyCode code, bool down) {
    if (!host.rawKeyEvents) return;
    if (down) {
        host.rawKeys[kKeysOfNoDevice].set(code);
        return;
    }
    for (auto& [device, keys] : host.rawKeys) keys.reset(code);
}

bool xKeyDown(Host& host, KeyCode code) { return xKeysDown(host, {code}); }

std::vector<KeyCode> xCodesForVk(Host& host, std::uint32_t vk) {
    std::vector<KeyCode> codes;
    for (unsigned long sym : {plat::keysymForVk(vk), plat::altKeysymForVk(vk)})
        if (KeyCode code = sym ? XKeysymToKeycode(host.dpy, sym) : 0) codes.push_back(code);
    return codes;
}

bool xVkDown(Host& host, std::uint32_t vk) { return xKeysDown(host, xCodesForVk(host, vk)); }

bool xKnownDown(const Host& host, KeyCode code) { return host.rawKeyEvents && anyDown(host, code); }

}  // namespace devhost
