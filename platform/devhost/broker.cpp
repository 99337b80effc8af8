// The hot-key broker: the table of registrations, the X key grabs behind it, and the routing
// of each grabbed press (and, with MOD_KEYUP, release) to the registering window as
// WM_HOTKEY: a MSG line on the registering connection when its program reads them there,
// else a _KW_MESSAGE client message.
//
// One WM_HOTKEY per physical press: auto-repeat presses of a held key are swallowed, because
// the receivers sample the key state themselves while it is held and would take queued
// repeats for new presses.
//
// Registrations conflict on (code, Shift/Ctrl/Alt): MOD_WIN is satisfied by the bare key
// (the buttons send no Windows key), so it adds nothing to a key's identity, and MOD_KEYUP
// only asks for the release as well.
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>

#include "devhost_link.h"
#include "host.h"
#include "key_watch.h"
#include "keytable.h"
#include "plat/keys.h"
#include "plat/messages.h"

namespace devhost {

namespace {

constexpr std::uint32_t kModMask = plat::MOD_ALT | plat::MOD_CONTROL | plat::MOD_SHIFT;

unsigned xmodsFor(std::uint32_t modifiers) {
    unsigned m = 0;
    if (modifiers & plat::MOD_SHIFT) m |= ShiftMask;
    if (modifiers & plat::MOD_CONTROL) m |= ControlMask;
    if (modifiers & plat::MOD_ALT) m |= Mod1Mask;
    return m;
}

bool sameKey(const Registration& r, std::uint32_t modifiers, std::uint32_t vk) {
    return r.vk == vk && (r.modifiers & kModMask) == (modifiers & kModMask);
}

// 0 without an X server: nothing is grabbed then.
KeyCode keycodeForVk(Host& host, std::uint32_t vk) {
    if (!host.dpy) return 0;
    unsigned long sym = plat::keysymForVk(vk);
    return sym ? XKeysymToKeycode(host.dpy, sym) : 0;
}

// The modifier bit a keysym's key carries (NumLock's and ScrollLock's vary by keymap).
unsigned modMaskOf(Host& host, KeySym sym) {
    KeyCode code = XKeysymToKeycode(host.dpy, sym);
    if (!code) return 0;
    XModifierKeymap* map = XGetModifierMapping(host.dpy);
    unsigned mask = 0;
    for (int mod = 0; mod < 8 && map; ++mod)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (map->modifiermap[mod * map->max_keypermod + k] == code) mask |= 1u << mod;
    if (map) XFreeModifiermap(map);
    return mask;
}

void computeLockCombos(Host& host) {
    std::vector<unsigned> locks{LockMask};
    for (KeySym sym : {KeySym(XK_Num_Lock), KeySym(XK_Scroll_Lock)}) {
        unsigned m = modMaskOf(host, sym);
        if (m && std::find(locks.begin(), locks.end(), m) == locks.end()) locks.push_back(m);
    }
    host.lockCombos.clear();
    for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
        unsigned combo = 0;
        for (std::size_t i = 0; i < locks.size(); ++i)
            if (subset & (1u << i)) combo |= locks[i];
        host.lockCombos.push_back(combo);
    }
}

// Grabs one key with its modifiers under every lock combination; false when another client
// already holds it.
bool grab(Host& host, KeyCode code, unsigned xmods) {
    trapErrors(host);
    for (unsigned lock : host.lockCombos)
        XGrabKey(host.dpy, code, xmods | lock, host.root, False, GrabModeAsync, GrabModeAsync);
    // The registration's round trip: another client's grab comes back only as an error.
    XSync(host.dpy, False);
    return trappedError(host) == 0;
}

void ungrab(Host& host, KeyCode code, unsigned xmods) {
    for (unsigned lock : host.lockCombos) XUngrabKey(host.dpy, code, xmods | lock, host.root);
}

// Ungrabs unless another registration still needs the same grab (two codes may share a key).
void releaseGrab(Host& host, const Registration& gone) {
    if (!gone.keycode) return;
    for (const Registration& r : host.registrations)
        if (r.keycode == gone.keycode && r.xmods == gone.xmods) return;
    ungrab(host, gone.keycode, gone.xmods);
}

template <typename Pred>
int dropWhere(Host& host, Pred pred) {
    std::vector<Registration> dropped;
    auto it = std::stable_partition(host.registrations.begin(), host.registrations.end(),
                                    [&](const Registration& r) { return !pred(r); });
    dropped.assign(it, host.registrations.end());
    host.registrations.erase(it, host.registrations.end());
    for (const Registration& r : dropped) releaseGrab(host, r);
    std::erase_if(host.receivers, [&](const auto& entry) {
        return std::none_of(host.registrations.begin(), host.registrations.end(),
                            [&](const Registration& r) { return r.window == entry.first; });
    });
    if (host.dpy) XFlush(host.dpy);
    return static_cast<int>(dropped.size());
}

// WM_HOTKEY's lParam names the key and its modifiers.
Delivery deliveryOf(const Registration& r) {
    return {r.window, r.id, r.vk, (r.vk << 16) | (r.modifiers & 0xFFFF & ~plat::MOD_KEYUP), r.owner};
}

void deliver(Host& host, const Delivery& d, std::uint32_t lParam) {
    if (host.verbose)
        logLine(host, "WM_HOTKEY " + std::to_string(d.id) + " " + std::to_string(lParam) +
                          " -> window " + std::to_string(d.window));
    if (host.dpy && !brokeredWindow(host, d.window)) {
        // Straight to a program that reads its connection: one hop, no X server in between.
        auto owner = host.clients.find(d.owner);
        if (owner != host.clients.end() && owner->second.readsMessages && !owner->second.closing) {
            tellWatchedKeys(host);  // the press's state before the press
            postToLink(host, owner->second, d.window, plat::WM_HOTKEY, d.id, lParam);
            return;
        }
        // On its way to an X window a key waits for no round trip.
        return sendXHotKey(host, d.window, d.id, lParam);
    }
    // A busy owner loses this press, not its keys: only a window that is gone lets them go.
    if (postToWindow(host, d.window, plat::WM_HOTKEY, d.id, lParam) != Posted::gone) return;
    logLine(host, "window " + std::to_string(d.window) + " is gone: its hot keys are dropped");
    dropWindowHotKeys(host, d.window);
}

bool stillRegistered(const Host& host, const Delivery& d) {
    return std::any_of(host.registrations.begin(), host.registrations.end(),
                       [&](const Registration& r) {
                           return r.window == d.window && r.id == d.id && r.vk == d.vk &&
                                  (r.modifiers & plat::MOD_KEYUP);
                       });
}

void keyPressed(Host& host, const XKeyEvent& e) {
    KeyCode code = static_cast<KeyCode>(e.keycode);
    if (host.held.count(code)) return;  // auto-repeat of a held key
    unsigned state = e.state & (ShiftMask | ControlMask | Mod1Mask);
    std::vector<Delivery> now;
    HeldKey held;
    for (const Registration& r : host.registrations) {
        if (r.keycode != code || r.xmods != state) continue;
        Delivery d = deliveryOf(r);
        now.push_back(d);
        if (r.modifiers & plat::MOD_KEYUP) held.releases.push_back(d);
    }
    host.held[code] = held;
    for (const Delivery& d : now) deliver(host, d, d.lParam);
}

// Auto-repeat without detectable auto-repeat arrives as release + press with one time stamp.
// Only a server without detectable auto-repeat needs this guess: injected presses can follow
// a release within the same millisecond.
bool isRepeatRelease(Host& host, const XKeyEvent& e) {
    if (host.detectableRepeat || XEventsQueued(host.dpy, QueuedAfterReading) == 0) return false;
    XEvent next;
    XPeekEvent(host.dpy, &next);
    return next.type == KeyPress && next.xkey.keycode == e.keycode && next.xkey.time == e.time;
}

KeyCode freeKeycodeFrom(Host& host, std::vector<KeyCode>& candidates) {
    if (candidates.empty()) return 0;
    KeyCode code = candidates.back();
    candidates.pop_back();
    (void)host;
    return code;
}

// The buttons' keysyms XF86Launch1..F must be on some key; keymaps (Xvfb's among them) lack
// some. Each missing one goes onto a key without symbols.
void addMissingLaunchKeys(Host& host) {
    refreshKeymap(host);
    std::vector<KeyCode> free = host.spareCodes;
    bool changed = false;
    for (std::uint32_t vk = 0xC1; vk <= 0xCF; ++vk) {
        KeySym sym = plat::keysymForVk(vk);
        if (XKeysymToKeycode(host.dpy, sym)) continue;
        KeyCode code = freeKeycodeFrom(host, free);
        if (!code) break;
        XChangeKeyboardMapping(host.dpy, code, 1, &sym, 1);
        changed = true;
        logLine(host, "keysym " + std::string(XKeysymToString(sym)) + " added on keycode " +
                          std::to_string(code));
    }
    // Reading the keymap back comes after the changes on this connection.
    if (changed) refreshKeymap(host);
}

void regrabAll(Host& host) {
    for (Registration& r : host.registrations)
        if (r.keycode) ungrab(host, r.keycode, r.xmods);
    for (Registration& r : host.registrations) {
        r.keycode = keycodeForVk(host, r.vk);
        if (r.keycode && !grab(host, r.keycode, r.xmods))
            logLine(host, "key " + std::to_string(r.vk) + " is grabbed by another client");
    }
    XFlush(host.dpy);
}

void mappingChanged(Host& host, XMappingEvent& e) {
    XRefreshKeyboardMapping(&e);
    if (e.request == MappingPointer) return;
    computeLockCombos(host);
    if (e.request == MappingKeyboard) addMissingLaunchKeys(host);
    refreshKeymap(host);
    regrabAll(host);
    keymapChangedForWatches(host);
}

}  // namespace

void keyReleased(Host& host, KeyCode code) {
    auto it = host.held.find(code);
    if (it == host.held.end()) return;
    releasePassedOn(host, it->second);
    std::vector<Delivery> releases = std::move(it->second.releases);
    host.held.erase(it);
    for (const Delivery& d : releases)
        if (stillRegistered(host, d)) deliver(host, d, d.lParam | plat::MOD_KEYUP);
}

void dropWindowHotKeys(Host& host, std::uint32_t window) {
    dropWhere(host, [&](const Registration& r) { return r.window == window; });
}

void refreshKeymap(Host& host) {
    XDisplayKeycodes(host.dpy, &host.minKeycode, &host.maxKeycode);
    int count = host.maxKeycode - host.minKeycode + 1;
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(host.dpy, static_cast<KeyCode>(host.minKeycode), count, &per);
    host.keymap.assign(syms, syms + (syms ? count * per : 0));
    host.symsPerCode = syms ? per : 0;
    if (syms) XFree(syms);
    // Keys without any symbol may be lent (keycodes below 9 are not real keys); keys lent
    // before stay available in lentCodes.
    std::vector<KeyCode> spare;
    for (int code = std::max(host.minKeycode, 9); code <= host.maxKeycode; ++code) {
        bool empty = true;
        for (int i = 0; i < host.symsPerCode && empty; ++i)
            empty = host.keymap[(code - host.minKeycode) * host.symsPerCode + i] == NoSymbol;
        if (empty) spare.push_back(static_cast<KeyCode>(code));
    }
    host.spareCodes = spare;
}

void brokerStart(Host& host) {
    Bool supported = False;
    XkbSetDetectableAutoRepeat(host.dpy, True, &supported);
    host.detectableRepeat = supported;
    if (!supported) logLine(host, "no detectable auto-repeat: repeats are recognised by time");
    computeLockCombos(host);
    addMissingLaunchKeys(host);
    startKeyState(host);
}

bool registerHotKey(Host& host, int owner, std::uint32_t window, std::uint32_t id,
                    std::uint32_t modifiers, std::uint32_t vk, std::int64_t restoredSince) {
    if (window == 0 || vk == 0 || vk > 0xFF) return false;
    std::int64_t now = plat::devhost::monotonicMicros();
    std::int64_t since = restoredSince > 0 ? std::min(restoredSince, now) : now;
    restoredSince = restoredSince > 0 ? since : 0;
    for (Registration& r : host.registrations) {
        if (!sameKey(r, modifiers, vk)) continue;
        if (r.window == window && r.id == id) {
            r.modifiers = modifiers;
            r.owner = owner;
            r.since = std::max(r.since, since);
            return true;
        }
        if (restoredSince <= 0 || r.since >= restoredSince) return false;  // held by someone else
        logLine(host, "key " + std::to_string(vk) + " restored to window " +
                          std::to_string(window) + ", which took it later");
        unregisterFunc1(host, modifiers, vk);
        break;
    }
    Registration r{owner, since, window, id, modifiers, vk, keycodeForVk(host, vk),
                   xmodsFor(modifiers)};
    // A code without a key on this keymap is still registered: it is grabbed as soon as a
    // keymap change gives it a key.
    if (r.keycode && !grab(host, r.keycode, r.xmods)) {
        releaseGrab(host, r);
        return false;
    }
    host.registrations.push_back(r);
    return true;
}

void dropOwner(Host& host, int owner) {
    if (dropWhere(host, [&](const Registration& r) { return r.owner == owner; }) > 0)
        logLine(host, "connection " + std::to_string(owner) + " closed: its hot keys are released");
}

bool unregisterHotKey(Host& host, int owner, std::uint32_t window, std::uint32_t id) {
    return dropWhere(host, [&](const Registration& r) {
               return r.owner == owner && r.window == window && r.id == id;
           }) > 0;
}

void unregisterFunc1(Host& host, std::uint32_t modifiers, std::uint32_t vk) {
    dropWhere(host, [&](const Registration& r) { return sameKey(r, modifiers, vk); });
}

std::string listHotKeys(const Host& host) {
    std::string out;
    for (const Registration& r : host.registrations) {
        if (!out.empty()) out += ',';
        out += std::to_string(r.window) + ":" + std::to_string(r.id) + ":" +
               std::to_string(r.modifiers) + ":" + std::to_string(r.vk);
    }
    return out;
}

void handleXEvent(Host& host, XEvent& event) {
    if (handleKeyStateEvent(host, event)) return;
    switch (event.type) {
        case KeyPress:
            noteGrabbedKey(host, static_cast<KeyCode>(event.xkey.keycode), true);
            keyPressed(host, event.xkey);
            break;
        case KeyRelease:
            if (isRepeatRelease(host, event.xkey)) {
                XEvent repeat;
                XNextEvent(host.dpy, &repeat);
                break;
            }
            noteGrabbedKey(host, static_cast<KeyCode>(event.xkey.keycode), false);
            keyReleased(host, static_cast<KeyCode>(event.xkey.keycode));
            break;
        case MappingNotify:
            mappingChanged(host, event.xmapping);
            break;
        default:
            break;
    }
}

void breakActiveGrab(Host& host) {
    if (host.held.empty()) return;
    XUngrabKeyboard(host.dpy, CurrentTime);
    for (auto& [code, key] : host.held) key.polled = true;
}

bool needsPolling(const Host& host) {
    return !host.rawKeyEvents && std::any_of(host.held.begin(), host.held.end(),
                       [](const auto& kv) { return kv.second.polled; });
}

void pollHeldKeys(Host& host) {
    char keys[32] = {};
    XQueryKeymap(host.dpy, keys);
    std::vector<KeyCode> up;
    for (const auto& [code, key] : host.held)
        if (key.polled && !(keys[code >> 3] & (1 << (code & 7)))) up.push_back(code);
    for (KeyCode code : up) keyReleased(host, code);
}

void ungrabKeycode(Host& host, KeyCode code) {
    for (const Registration& r : host.registrations)
        if (r.keycode == code) ungrab(host, code, r.xmods);
}

void regrabKeycode(Host& host, KeyCode code) {
    for (const Registration& r : host.registrations)
        if (r.keycode == code)
            for (unsigned lock : host.lockCombos)
                XGrabKey(host.dpy, code, r.xmods | lock, host.root, False, GrabModeAsync,
                         GrabModeAsync);
}

std::vector<Delivery> hotKeyDeliveries(const Host& host, std::uint32_t vk,
                                       std::uint32_t modifiers) {
    std::vector<Delivery> out;
    for (const Registration& r : host.registrations)
        if (sameKey(r, modifiers, vk))
            out.push_back(deliveryOf(r));
    return out;
}

void deliverHotKey(Host& host, const Delivery& d, std::uint32_t lParam) { deliver(host, d, lParam); }

bool wantsKeyUp(const Host& host, const Delivery& d) { return stillRegistered(host, d); }

void ungrabAll(Host& host) {
    host.registrations.clear();
    if (!host.dpy) return;
    XUngrabKey(host.dpy, AnyKey, AnyModifier, host.root);
    // The host ends next: the keys are free before it is gone.
    XSync(host.dpy, False);
}

}  // namespace devhost
