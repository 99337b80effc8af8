// The device host's evdev button source: the devices from the registry, the keys they report,
// and what becomes of each press (see evdev_host.h). Reading and translation live in
// platform/evdev and know nothing of X; only passing a key on to the focus depends on the
// session: XTest here, uinput or the virtual keyboard in a Wayland session (wayland_input.h).
#include "evdev_host.h"

#include <X11/extensions/XTest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>

#include "key_device.h"
#include "keyboard_settings.h"
#include "keymap.h"
#include "keytable.h"
#include "plat/keys.h"
#include "plat/paths.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "wayland_input.h"

namespace devhost {

struct EvdevButtons;

namespace {

constexpr std::uint32_t kMaxValueBytes = 16384;
// A missing device is looked for again this often; a device that keeps failing as soon as it
// is open is not reopened faster either.
constexpr auto kRetry = std::chrono::milliseconds(1000);
// X's key codes are the evdev codes plus 8, and end at 255.
constexpr unsigned kXKeycodeOffset = 8;

// What a press did, so that its release goes the same way even if the hot keys changed.
struct Press {
    std::uint32_t vk = 0;  // 0 when the code is not mapped
    std::vector<Delivery> hotKeys;
    std::uint32_t passedOn = 0;  // how it was passed on: the X key, or wayland_input's token
};

struct Source {
    evdev::KeyDevice device;
    bool failing = false;  // the last open failed and was logged
    Clock::time_point openedAt{};
    Clock::time_point retryAt{};
    std::map<std::uint16_t, Press> pressed;
};

}  // namespace

struct EvdevButtons {
    std::vector<Source> sources;
    evdev::KeyMap map{};
    std::array<int, 256> downCount{};  // keys holding each virtual-key code down
};

template <>
void PartDeleter<EvdevButtons>::operator()(EvdevButtons* part) const {
    delete part;
}

namespace {

// A REG_SZ value without its terminator; nullopt when missing or unusable (then said once).
std::optional<std::u16string> readString(plat::RegKey key, const char16_t* name) {
    std::u16string text;
    if (!plat::regGetString(key, name, text, kMaxValueBytes)) {
        plat::RegType type = plat::RegType::none;
        std::uint32_t size = 0;
        if (plat::regQueryValue(key, name, &type, nullptr, &size))
            logAlways(plat::toUtf8(name) + " is not a text of at most " +
                      std::to_string(kMaxValueBytes) + " bytes: ignored");
        return std::nullopt;
    }
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
}

void readSettings(EvdevButtons& b) {
    b.map = evdev::defaultKeyMap();
    plat::RegKey key;
    if (!plat::regOpenKey(plat::RegRoot::localMachine, kKeybdKey, key)) return;
    std::optional<std::u16string> devices = readString(key, u"EvdevButtons");
    std::optional<std::u16string> map = readString(key, u"EvdevMap");
    plat::regCloseKey(key);
    if (map) {
        std::vector<std::string> errors;
        b.map = evdev::parseKeyMap(*map, errors);
        for (const std::string& e : errors) logAlways("EvdevMap: entry \"" + e + "\" skipped");
    }
    if (!devices) return;
    for (const std::u16string& name : evdev::parseDeviceList(*devices)) {
        std::optional<std::string> path = plat::hostPath(name);
        if (!path) {
            logAlways("EvdevButtons: \"" + plat::toUtf8(name) + "\" is no usable path; skipped");
            continue;
        }
        // Twice the same node would split its records between two readers.
        if (std::any_of(b.sources.begin(), b.sources.end(),
                        [&](const Source& s) { return s.device.path == *path; }))
            continue;
        Source s;
        s.device.path = *path;
        b.sources.push_back(std::move(s));
    }
}

// The X key a key of the device is passed on as: its own where X can carry its code, else
// the key of its virtual-key code's keysym; 0 when X has none.
KeyCode xKeyFor(Host& host, std::uint16_t code, std::uint32_t vk) {
    unsigned keycode = code + kXKeycodeOffset;
    if (keycode >= static_cast<unsigned>(host.minKeycode) &&
        keycode <= static_cast<unsigned>(host.maxKeycode))
        return static_cast<KeyCode>(keycode);
    unsigned long sym = vk ? plat::keysymForVk(vk) : 0;
    return sym ? XKeysymToKeycode(host.dpy, sym) : 0;
}

void sendXKey(Host& host, KeyCode keycode, bool down) {
    breakActiveGrab(host);  // a held hot key must not take the key from the focus
    XTestFakeKeyEvent(host.dpy, keycode, down ? True : False, CurrentTime);
    XFlush(host.dpy);
}

// Passes a key nobody holds on to the focus; 0 when it could not be.
std::uint32_t passOn(Host& host, std::uint16_t code, std::uint32_t vk) {
    if (host.wayland) return waylandPassOn(host, code, vk);
    KeyCode key = xKeyFor(host, code, vk);
    if (key)
        sendXKey(host, key, true);
    else
        logLine(host, "an evdev key has no X key: dropped");
    return key;
}

void passOff(Host& host, std::uint32_t passed) {
    if (host.wayland)
        waylandPassOff(host, passed);
    else
        sendXKey(host, static_cast<KeyCode>(passed), false);
}

void keyPressed(Host& host, Source& s, std::uint16_t code) {
    EvdevButtons& b = *host.evdev;
    Press p;
    p.vk = b.map[code];
    if (p.vk) {
        ++b.downCount[p.vk];  // before WM_HOTKEY: its holder asks for the key state at once
        p.hotKeys = hotKeyDeliveries(host, p.vk);
        for (const Delivery& d : p.hotKeys) deliverHotKey(host, d, d.lParam);
    }
    if (p.hotKeys.empty()) p.passedOn = passOn(host, code, p.vk);
    s.pressed[code] = std::move(p);
}

void keyReleased(Host& host, Source& s, std::uint16_t code) {
    auto it = s.pressed.find(code);
    if (it == s.pressed.end()) return;
    Press p = std::move(it->second);
    s.pressed.erase(it);
    EvdevButtons& b = *host.evdev;
    if (p.vk && b.downCount[p.vk] > 0) --b.downCount[p.vk];
    for (const Delivery& d : p.hotKeys)
        if (wantsKeyUp(host, d)) deliverHotKey(host, d, d.lParam | plat::MOD_KEYUP);
    if (p.passedOn) passOff(host, p.passedOn);
}

// -v tells of the buttons that reach a hot key's holder, never of other keys: those are
// what the user types.
void logHeld(const Host& host, const Source& s, std::uint16_t code, bool down) {
    auto it = s.pressed.find(code);
    if (!host.verbose || it == s.pressed.end() || it->second.hotKeys.empty()) return;
    logLine(host, "evdev button " + std::to_string(code) + (down ? " down" : " up"));
}

void apply(Host& host, Source& s, const std::vector<evdev::KeyChange>& changes) {
    for (const evdev::KeyChange& c : changes) {
        if (c.down) {
            keyPressed(host, s, c.code);
            logHeld(host, s, c.code, true);
        } else {
            logHeld(host, s, c.code, false);
            keyReleased(host, s, c.code);
        }
    }
}

void tryOpen(Host& host, Source& s) {
    std::vector<evdev::KeyChange> changes;
    std::string error;
    auto now = Clock::now();
    s.retryAt = std::max(now, s.openedAt + kRetry);
    if (s.retryAt > now) return;  // it failed right after the last open: wait a little
    if (!evdev::openKeyDevice(s.device, changes, error)) {
        if (!s.failing) logAlways(error + "; skipped, and tried again every second");
        s.failing = true;
        s.retryAt = now + kRetry;
        return;
    }
    logLine(host, "evdev device " + s.device.path + " taken" +
                      (s.device.grabbed ? "" : " (not a device node: nothing to grab)"));
    s.failing = false;
    s.openedAt = now;
    apply(host, s, changes);
}

void lose(Host& host, Source& s) {
    std::vector<evdev::KeyChange> changes;
    evdev::closeKeyDevice(s.device, changes);
    logLine(host, "evdev device " + s.device.path + " is gone");
    apply(host, s, changes);
}

}  // namespace

std::vector<std::string> namedButtonDevices() {
    EvdevButtons named;
    readSettings(named);
    std::vector<std::string> paths;
    for (const Source& s : named.sources) paths.push_back(s.device.path);
    return paths;
}

void startEvdevButtons(Host& host) {
    host.evdev.reset(new EvdevButtons);
    readSettings(*host.evdev);
    for (Source& s : host.evdev->sources) tryOpen(host, s);
}

void addEvdevPollFds(const Host& host, std::vector<pollfd>& fds) {
    if (!host.evdev) return;
    for (const Source& s : host.evdev->sources)
        if (s.device.fd >= 0) fds.push_back({s.device.fd, POLLIN, 0});
}

void serveEvdevButtons(Host& host, const std::vector<pollfd>& fds) {
    if (!host.evdev) return;
    for (Source& s : host.evdev->sources) {
        if (s.device.fd < 0) {
            if (Clock::now() >= s.retryAt) tryOpen(host, s);
            continue;
        }
        auto ready = std::find_if(fds.begin(), fds.end(),
                                  [&](const pollfd& p) { return p.fd == s.device.fd; });
        if (ready == fds.end() || !(ready->revents & (POLLIN | POLLHUP | POLLERR))) continue;
        std::vector<evdev::KeyChange> changes;
        evdev::ReadResult r = evdev::readKeyDevice(s.device, changes);
        apply(host, s, changes);
        if (r == evdev::ReadResult::ended) {
            lose(host, s);
            tryOpen(host, s);  // a pipe's writer may come back at once
        }
    }
}

int evdevPollTimeout(const Host& host, int timeout) {
    if (!host.evdev) return timeout;
    auto now = Clock::now();
    for (const Source& s : host.evdev->sources) {
        if (s.device.fd >= 0) continue;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(s.retryAt - now).count() + 1;
        int t = static_cast<int>(std::clamp<long long>(ms, 0, 1 << 30));
        timeout = timeout < 0 ? t : std::min(timeout, t);
    }
    return timeout;
}

bool evdevKeyDown(const Host& host, std::uint32_t vk) {
    return host.evdev && vk < 256 && host.evdev->downCount[vk] > 0;
}

void releaseEvdevButtons(Host& host) {
    if (!host.evdev) return;
    for (Source& s : host.evdev->sources)
        if (s.device.fd >= 0) lose(host, s);
}

}  // namespace devhost
