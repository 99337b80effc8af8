#include "wayland_input.h"

#include <algorithm>
#include <array>
#include <map>

#include "compositor.h"
#include "injector.h"
#include "keyboard_settings.h"
#include "keytable.h"
#include "plat/keys.h"
#include "plat/paths.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "plat/touch.h"
#include "process_connection.h"
#include "uinput.h"

namespace devhost {

using namespace plat::wayland;

namespace {

// Mark a key passed on through uinput or by its code through the keys' injector (keysyms
// stay below both).
constexpr std::uint32_t kByUinput = 0x80000000;
constexpr std::uint32_t kByCode = 0x40000000;
// How long a switch between keys and pointer waits for the compositor to have taken what the
// other connection sent, so that a tap and the text typed after it keep their order.
constexpr int kOrderTimeoutMs = 1000;

enum class Sent { nothing, keys, pointer };

}  // namespace

struct WaylandInput {
    Injection inj;          // keys and taps through the compositor's injector
    bool keysSaid = false;  // why keys cannot be sent was said
    evdev::UinputDevice uinput;
    Sent last = Sent::nothing;
    std::array<bool, 256> injectedDown{};
    // keybd_event presses that a hot key's holder took, with the deliveries their release owes.
    std::map<std::uint32_t, std::vector<Delivery>> taken;
    bool touchDown = false;
};

template <>
void PartDeleter<WaylandInput>::operator()(WaylandInput* part) const {
    delete part;
}

namespace {

void keysUnusable(WaylandInput& w, const std::string& why) {
    if (w.keysSaid) return;
    w.keysSaid = true;
    logAlways(why + ": keys cannot be sent");
}

// Waits until the other connection's requests have been taken, when switching to this one.
void orderAfter(WaylandInput& w, Sent now) {
    if (w.last != Sent::nothing && w.last != now)
        syncSession(w.last == Sent::keys ? w.inj.keys : w.inj.pointer, kOrderTimeoutMs);
    w.last = now;
}

bool sendKey(WaylandInput& w, std::uint32_t keysym, bool down) {
    if (!w.inj.keysBy) {
        keysUnusable(w, w.inj.keysError);
        return false;
    }
    orderAfter(w, Sent::keys);
    if (injectKey(w.inj, keysym, down)) return true;
    if (!w.inj.keysBy) keysUnusable(w, w.inj.keysError);
    return false;
}

std::uint32_t heldModifiers(const WaylandInput& w) {
    std::uint32_t held = injectedModifiers(w.inj), m = 0;
    if (held & kShiftMask) m |= plat::MOD_SHIFT;
    if (held & kControlMask) m |= plat::MOD_CONTROL;
    if (held & kAltMask) m |= plat::MOD_ALT;
    return m;
}

}  // namespace

// HKLM\HARDWARE\DEVICEMAP\KEYBD "UinputDevice": the node keys are passed on through.
std::string uinputDevicePath(bool& named) {
    named = false;
    std::u16string text;
    plat::RegKey key;
    if (plat::regOpenKey(plat::RegRoot::localMachine, kKeybdKey, key)) {
        named = plat::regGetString(key, u"UinputDevice", text, 4096);
        plat::regCloseKey(key);
    }
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    if (!named) return evdev::kDefaultUinputPath;
    std::optional<std::string> path = plat::hostPath(text);
    return text.empty() || !path ? std::string() : *path;
}

namespace {

void openUinputDevice(Host& host, WaylandInput& w) {
    bool named = false;
    w.uinput.path = uinputDevicePath(named);
    if (w.uinput.path.empty()) return;
    std::string error;
    if (evdev::openUinput(w.uinput, error)) {
        logLine(host, "keys nobody holds go on through " + w.uinput.path);
        return;
    }
    // Most sessions cannot write the default node: the virtual keyboard serves then.
    if (named) logAlways(error + "; keys nobody holds go through the virtual keyboard");
    else logLine(host, error + "; keys nobody holds go through the virtual keyboard");
}

// A node that refuses a key is let go: its device goes with it, and with the device every
// key it still held down, so none stays pressed in the session.
void uinputFailed(WaylandInput& w) {
    logAlways("cannot write to " + w.uinput.path +
              "; keys nobody holds go through the virtual keyboard from now on");
    evdev::closeUinput(w.uinput);
}

// The screen in pixels; false while unknown, or when an output's scale leaves less than a
// pixel (a size of 0 has no point to move to).
bool knownScreenSize(WaylandInput& w, int& width, int& height) {
    return screenSize(w.inj.pointer, width, height) && width > 0 && height > 0;
}

}  // namespace

bool startWayland(Host& host) {
    host.waylandInput.reset(new WaylandInput);
    WaylandInput& w = *host.waylandInput;
    std::string why;
    if (!startInjection(w.inj, why)) {
        logAlways(why);
        return false;
    }
    // What serves each capability, said once: the window source as the platform's own
    // connection follows it, input as it started here.
    leaveMissingToplevelListUnsaid();
    if (Connection* windows = processConnection())
        logAlways(capabilityLine(sessionCapabilities(*windows, &w.inj)));
    if (!w.inj.tapsBy) logAlways(w.inj.tapsError + ": taps cannot be sent");
    if (!w.inj.keysBy) keysUnusable(w, w.inj.keysError);
    openUinputDevice(host, w);
    logLine(host, "connected to the Wayland compositor");
    return true;
}

void stopWayland(Host& host) {
    if (!host.waylandInput) return;
    WaylandInput& w = *host.waylandInput;
    evdev::closeUinput(w.uinput);
    stopInjection(w.inj);
}

void addWaylandPollFds(const Host& host, std::vector<pollfd>& fds) {
    if (!host.waylandInput) return;
    const WaylandInput& w = *host.waylandInput;
    for (const Connection* c : {&w.inj.pointer, &w.inj.keys})
        if (sessionFd(*c) >= 0) fds.push_back({sessionFd(*c), POLLIN, 0});
    // Channels of their own: the window source's (GNOME's bus) and mutter's remote desktop.
    for (int fd : {processSourceFd(), plat::dbus::busFd(w.inj.remote.bus)})
        if (fd >= 0) fds.push_back({fd, POLLIN, 0});
}

bool serveWayland(Host& host, std::string& why) {
    WaylandInput& w = *host.waylandInput;
    // Mutter's answers and signals for the remote-desktop session (its end, should it close),
    // and the window source's news, read as they come so that its channel never fills.
    if (w.inj.remote.bus.conn) plat::dbus::serviceBus(w.inj.remote.bus);
    if (Connection* windows = processSourceFd() >= 0 ? processConnection() : nullptr)
        windows->windowSource->service(*windows);
    if (!dispatchSession(w.inj.pointer, 0)) {
        why = w.inj.pointer.error;
        return false;
    }
    if (w.inj.keys.display && !dispatchSession(w.inj.keys, 0)) {
        // Both connections end with the compositor; only the keys' when it refused us.
        if (!syncSession(w.inj.pointer, kOrderTimeoutMs)) {
            why = w.inj.pointer.error;
            return false;
        }
        std::string reason = "the compositor ended the keys' connection (" + w.inj.keys.error + ")";
        stopKeys(w.inj, reason);
        keysUnusable(w, reason);
    }
    return true;
}

bool waylandKeybd(Host& host, std::uint32_t vk, std::uint32_t flags) {
    WaylandInput& w = *host.waylandInput;
    vk &= 0xFF;
    bool down = (flags & plat::KEYEVENTF_KEYUP) == 0;
    // The state first: a holder asks for it as soon as its WM_HOTKEY arrives.
    w.injectedDown[vk] = down;
    auto taken = w.taken.find(vk);
    if (down && taken != w.taken.end()) return true;  // a repeat its holder does not want
    if (down) {
        std::vector<Delivery> holders = hotKeyDeliveries(host, vk, heldModifiers(w));
        if (!holders.empty()) {
            for (const Delivery& d : holders) deliverHotKey(host, d, d.lParam);
            w.taken[vk] = std::move(holders);
            return true;
        }
    } else if (taken != w.taken.end()) {
        std::vector<Delivery> holders = std::move(taken->second);
        w.taken.erase(taken);
        for (const Delivery& d : holders)
            if (wantsKeyUp(host, d)) deliverHotKey(host, d, d.lParam | plat::MOD_KEYUP);
        return true;
    }
    auto keysym = static_cast<std::uint32_t>(plat::keysymForVk(vk));
    if (keysym && sendKey(w, keysym, down)) return true;
    w.injectedDown[vk] = false;  // a key that never went down is not held
    return false;
}

bool waylandPostKeybd(Host& host, std::uint32_t vk, std::uint32_t keyStateFlags,
                      std::uint32_t ch) {
    std::uint32_t keysym = ch ? keysymForCharacter(ch) : 0;
    if (!keysym) keysym = static_cast<std::uint32_t>(plat::keysymForVk(vk));
    return keysym &&
           sendKey(*host.waylandInput, keysym, (keyStateFlags & plat::KeyStateDownFlag) != 0);
}

bool waylandMouse(Host& host, std::uint32_t flags, std::int32_t dx, std::int32_t dy) {
    WaylandInput& w = *host.waylandInput;
    orderAfter(w, Sent::pointer);
    bool ok = true;
    if (flags & plat::MOUSEEVENTF_MOVE) {
        if (flags & plat::MOUSEEVENTF_ABSOLUTE) {
            int width = 0, height = 0;
            ok = knownScreenSize(w, width, height);
            if (ok) {
                int x = static_cast<int>(std::clamp<long>(dx, 0, 65535) * width / 65536);
                int y = static_cast<int>(std::clamp<long>(dy, 0, 65535) * height / 65536);
                ok = injectPointer(w.inj, PointerAction::move, x, y, width, height);
            }
        } else {
            ok = injectPointerBy(w.inj, dx, dy);
        }
    }
    if (flags & plat::MOUSEEVENTF_LEFTDOWN) ok = injectButton(w.inj, true) && ok;
    if (flags & plat::MOUSEEVENTF_LEFTUP) ok = injectButton(w.inj, false) && ok;
    return ok;
}

bool waylandKeyDown(const Host& host, std::uint32_t vk) {
    return host.waylandInput && vk < 256 && host.waylandInput->injectedDown[vk];
}

std::uint32_t waylandPassOn(Host& host, std::uint16_t code, std::uint32_t vk) {
    WaylandInput& w = *host.waylandInput;
    if (w.uinput.fd >= 0) {
        if (evdev::writeUinputKey(w.uinput, code, true)) return kByUinput | code;
        uinputFailed(w);
    }
    // The compositor applies the user's layout itself where the injector sends codes.
    if (w.inj.keysBy && w.inj.keysBy->passKey) {
        orderAfter(w, Sent::keys);
        return injectDeviceKey(w.inj, code, true) ? kByCode | code : 0;
    }
    std::uint32_t keysym = layoutKeysym(code);
    if (!keysym && vk) keysym = static_cast<std::uint32_t>(plat::keysymForVk(vk));
    if (!keysym) {
        logLine(host, "an evdev key has no keysym: dropped");
        return 0;
    }
    return sendKey(w, keysym, true) ? keysym : 0;
}

void waylandPassOff(Host& host, std::uint32_t passed) {
    WaylandInput& w = *host.waylandInput;
    if (passed & kByCode) {
        orderAfter(w, Sent::keys);
        if (!injectDeviceKey(w.inj, passed & 0xFFFF, false))
            logAlways("a key passed on could not be released");
        return;
    }
    if (!(passed & kByUinput)) {
        if (!sendKey(w, passed, false)) logAlways("a key passed on could not be released");
        return;
    }
    // A device that has gone already let go of its keys.
    if (w.uinput.fd >= 0 &&
        !evdev::writeUinputKey(w.uinput, static_cast<std::uint16_t>(passed & 0xFFFF), false))
        uinputFailed(w);
}

void waylandTouchSample(Host& host, std::uint32_t flags, std::int32_t x, std::int32_t y) {
    WaylandInput& w = *host.waylandInput;
    int width = 0, height = 0;
    if (!knownScreenSize(w, width, height)) {
        logLine(host, "touch sample dropped: the screen size is not known yet");
        return;
    }
    const bool down = (flags & plat::TouchSampleDownFlag) != 0;
    PointerAction action = down && !w.touchDown   ? PointerAction::press
                           : !down && w.touchDown ? PointerAction::release
                                                  : PointerAction::move;
    orderAfter(w, Sent::pointer);
    // The panel may report just past the screen's edge; the pointer stays on it.
    if (injectPointer(w.inj, action, std::clamp(x / 4, 0, width - 1),
                      std::clamp(y / 4, 0, height - 1), width, height))
        w.touchDown = down;
}

}  // namespace devhost
