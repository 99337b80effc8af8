// Input injection through XTest: keybd_event and mouse_event as plain device events, and
// PostKeybdMessage as a real key event for the focused window that passes any hot-key grab
// of its key (the grab is lifted for the moment of the event while the server is grabbed, so
// nothing else can slip through) and types its character whatever the keyboard layout.
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>

#include "host.h"
#include "keytable.h"
#include "plat/keys.h"

namespace devhost {

namespace {

// Characters keep their few lent keys; more would eat the keys the buttons may need.
constexpr std::size_t kMaxLentCodes = 4;

struct KeyPlace {
    KeyCode code = 0;
    int level = 0;  // 0 plain, 1 with Shift
};

KeySym keysymForChar(std::uint32_t ch) {
    switch (ch) {
        case 0x08: return XK_BackSpace;
        case 0x09: return XK_Tab;
        case 0x0A:
        case 0x0D: return XK_Return;
        case 0x1B: return XK_Escape;
        case 0x7F: return XK_Delete;
        case 0x20AC: return XK_EuroSign;
        default: break;
    }
    if (ch < 0x20 || (ch >= 0x80 && ch < 0xA0)) return NoSymbol;
    if (ch <= 0xFF) return ch;  // Latin-1 keysyms are the code points
    if ((ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) return NoSymbol;
    return 0x01000000 | ch;
}

bool isGrabbed(const Host& host, KeyCode code) {
    return std::any_of(host.registrations.begin(), host.registrations.end(),
                       [&](const Registration& r) { return r.keycode == code; });
}

// Whether the user holds the key. A grabbed key's press and release come to the host, so
// without raw key events the events read so far answer for it; the rest is xKeyDown's.
bool isPhysicallyDown(Host& host, KeyCode code) {
    if (!host.rawKeyEvents && isGrabbed(host, code)) {
        serveXEvents(host);
        auto held = host.held.find(code);
        if (held == host.held.end() || !held->second.polled) return held != host.held.end();
    }
    return xKeyDown(host, code);
}

KeyPlace findKey(const Host& host, KeySym sym) {
    int per = host.symsPerCode;
    for (int level = 0; level < std::min(per, 2); ++level)
        for (int code = host.minKeycode; code <= host.maxKeycode; ++code)
            if (host.keymap[(code - host.minKeycode) * per + level] == sym)
                return {static_cast<KeyCode>(code), level};
    return {};
}

bool standsInNow(const Host& host, KeyCode code) {
    return std::any_of(host.heldStandIns.begin(), host.heldStandIns.end(),
                       [&](const auto& kv) { return kv.second == code; });
}

// A lent key that still carries the keysym and is not down serves again as it is: a keymap
// change reaches every client, and the host itself answers it by grabbing every key again.
KeyCode lentWith(const Host& host, KeySym sym, KeyCode besides) {
    for (KeyCode code : host.lentCodes)
        if (code != besides && host.symsPerCode > 0 && !standsInNow(host, code) &&
            host.keymap[(code - host.minKeycode) * host.symsPerCode] == sym)
            return code;
    return 0;
}

// Puts the keysym on a spare key for as long as that key is not needed again. The mapping is
// left in place after the key event: the receiver may look the key up only later. besides is
// a key the symbol must not go to (the held key a stand-in replaces).
KeyCode lendKey(Host& host, KeySym sym, KeyCode besides = 0) {
    if (KeyCode ready = lentWith(host, sym, besides)) return ready;
    KeyCode code = 0;
    if (host.lentCodes.size() < kMaxLentCodes && !host.spareCodes.empty()) {
        code = host.spareCodes.back();
        host.spareCodes.pop_back();
        host.lentCodes.push_back(code);
    } else if (!host.lentCodes.empty()) {
        code = host.lentCodes[host.nextLent++ % host.lentCodes.size()];
    }
    if (!code) return 0;
    XChangeKeyboardMapping(host.dpy, code, 1, &sym, 1);
    // Reading the keymap back is the one round trip: the server answers it after the change.
    refreshKeymap(host);
    logLine(host, "keysym " + std::to_string(sym) + " lent keycode " + std::to_string(code));
    return code;
}

}  // namespace

void injectKeybd(Host& host, std::uint32_t vk, std::uint32_t flags) {
    unsigned long sym = plat::keysymForVk(vk & 0xFF);
    KeyCode code = sym ? XKeysymToKeycode(host.dpy, sym) : 0;
    if (!code) return;
    breakActiveGrab(host);
    XTestFakeKeyEvent(host.dpy, code, (flags & plat::KEYEVENTF_KEYUP) ? False : True, CurrentTime);
    XFlush(host.dpy);
}

bool postKeybd(Host& host, std::uint32_t vk, std::uint32_t keyStateFlags, std::uint32_t ch) {
    bool down = (keyStateFlags & plat::KeyStateDownFlag) != 0;
    KeySym sym = ch ? keysymForChar(ch) : NoSymbol;
    if (sym == NoSymbol) sym = plat::keysymForVk(vk);
    if (sym == NoSymbol) return false;
    KeyPlace place = findKey(host, sym);
    if (!place.code) place = {lendKey(host, sym), 0};
    if (!place.code) return false;
    // A key the user still holds (an unassigned arrow handed back while down) cannot be
    // pressed again: X ignores the press. A stand-in key with the same symbol carries it.
    if (down && isPhysicallyDown(host, place.code)) {
        KeyCode standIn = lendKey(host, sym, place.code);
        if (standIn) {
            host.heldStandIns[sym] = standIn;
            if (auto held = host.held.find(place.code); held != host.held.end()) {
                held->second.passedOn = standIn;
                held->second.passedSym = sym;
            }
            place.code = standIn;
        }
    } else if (!down) {
        auto held = host.heldStandIns.find(sym);
        if (held != host.heldStandIns.end()) {
            // While the user still holds the key, its stand-in stays down too: the server
            // then auto-repeats it to the focus as it would the key itself. The key's
            // release lets go of it (releasePassedOn).
            if (std::any_of(host.held.begin(), host.held.end(),
                            [&](const auto& kv) { return kv.second.passedOn == held->second; }))
                return true;
            place.code = held->second;
            host.heldStandIns.erase(held);
        }
    }
    KeyCode shift = (down && place.level == 1) ? XKeysymToKeycode(host.dpy, XK_Shift_L) : 0;

    // One batch: the server takes a fake key event while it handles the request, so the
    // event passes the lifted grab before the regrab that follows it, and with the server
    // grabbed no other client's key can slip through meanwhile.
    breakActiveGrab(host);
    XGrabServer(host.dpy);
    ungrabKeycode(host, place.code);
    if (shift) ungrabKeycode(host, shift);
    if (down) {
        if (shift) XTestFakeKeyEvent(host.dpy, shift, True, CurrentTime);
        XTestFakeKeyEvent(host.dpy, place.code, True, CurrentTime);
        if (shift) XTestFakeKeyEvent(host.dpy, shift, False, CurrentTime);
    } else {
        XTestFakeKeyEvent(host.dpy, place.code, False, CurrentTime);
    }
    regrabKeycode(host, place.code);
    if (shift) regrabKeycode(host, shift);
    XUngrabServer(host.dpy);
    return true;
}

void releasePassedOn(Host& host, HeldKey& key) {
    if (!key.passedOn) return;
    XTestFakeKeyEvent(host.dpy, key.passedOn, False, CurrentTime);
    XFlush(host.dpy);
    host.heldStandIns.erase(key.passedSym);
    key.passedOn = 0;
}

void injectMouse(Host& host, std::uint32_t flags, std::int32_t dx, std::int32_t dy) {
    if (flags & plat::MOUSEEVENTF_MOVE) {
        if (flags & plat::MOUSEEVENTF_ABSOLUTE) {
            int screen = DefaultScreen(host.dpy);
            long w = DisplayWidth(host.dpy, screen), h = DisplayHeight(host.dpy, screen);
            long x = std::clamp<long>(dx, 0, 65535) * w / 65536;
            long y = std::clamp<long>(dy, 0, 65535) * h / 65536;
            XTestFakeMotionEvent(host.dpy, screen, static_cast<int>(x), static_cast<int>(y),
                                 CurrentTime);
        } else {
            XTestFakeRelativeMotionEvent(host.dpy, dx, dy, CurrentTime);
        }
    }
    if (flags & plat::MOUSEEVENTF_LEFTDOWN) XTestFakeButtonEvent(host.dpy, 1, True, CurrentTime);
    if (flags & plat::MOUSEEVENTF_LEFTUP) XTestFakeButtonEvent(host.dpy, 1, False, CurrentTime);
    XFlush(host.dpy);
}

}  // namespace devhost
