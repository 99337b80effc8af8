// Internal: the injector capability (compositor.h) as the device host uses it: keys by keysym
// (whatever the user's layout and whatever modifiers are down) and pointer taps over the
// screen. Keys and taps are chosen apart, each from the first adapter whose global the
// compositor offers: a compositor may offer one and not the other. Keys of input devices
// that nobody holds go on through uinput where it is writable (devhost), not through here.
//
// Two connections: the pointer's, whose loss means the compositor went away, and the keys'
// own, which a compositor ends when it refuses a keymap; keys then stop and taps go on.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "connection.h"
#include "keyboard.h"
#include "pointer.h"
#include "remote_desktop.h"

namespace plat::wayland {

struct Injector;

// Listeners point into it: keep it where it is while started.
struct Injection {
    Connection pointer;  // taps, the screen size and the compositor's liveness
    Connection keys;     // the keys' own
    VirtualKeyboard keyboard;          // the wlroots adapter's
    // The KWin adapter's: fake input on each connection, the compositor's own keymap (its
    // seat keyboard's, followed as it changes) and the keys it holds down (evdev codes).
    wl_proxy* fakeKeys = nullptr;
    wl_proxy* fakePointer = nullptr;
    wl_proxy* seatKeyboard = nullptr;
    xkb_keymap* seatKeymap = nullptr;
    std::vector<std::uint32_t> fakeDown;
    RemoteInput remote;                // mutter's remote-desktop session (GNOME)
    const Injector* keysBy = nullptr;  // null: keys cannot be sent
    const Injector* tapsBy = nullptr;  // null: taps cannot be sent
    std::string keysError, tapsError;  // why not
    Injection() = default;
    Injection(const Injection&) = delete;
    Injection& operator=(const Injection&) = delete;
};

struct Injector {
    const char* name;              // for people: "the virtual keyboard"
    const char* keysInterface;     // the global its keys need; null: it sends none
    const char* pointerInterface;  // the global its taps need; null: it sends none
    // A global every client of such a compositor sees, so that a missing grant can be told
    // from a compositor without it; null: none. The remedy says what grants it.
    const char* hint;
    const char* remedy;
    // Starts the keys on inj.keys; false with inj.keysError.
    bool (*startKeys)(Injection& inj);
    void (*stopKeys)(Injection& inj);
    // Presses or releases keysym's key; false when it could not be sent.
    bool (*key)(Injection& inj, std::uint32_t keysym, bool down);
    // Presses or releases an input device's key by its evdev code, for the compositor to
    // apply the user's layout; null: it cannot (the key goes as the layout's keysym).
    bool (*passKey)(Injection& inj, std::uint32_t code, bool down);
    // kShiftMask, kControlMask, kAltMask, kSuperMask held down by the keys sent.
    std::uint32_t (*heldModifiers)(const Injection& inj);
    // Makes the pointer on inj.pointer before the first tap; false when it cannot.
    bool (*startPointer)(Injection& inj);
    bool (*pointerTo)(Injection& inj, PointerAction action, int x, int y, int width, int height);
    bool (*pointerBy)(Injection& inj, int dx, int dy);
    bool (*button)(Injection& inj, bool down);
    // An injector that is no global (mutter's remote desktop, over D-Bus): whether this
    // compositor serves it; null: the interfaces above decide.
    bool (*offered)(const Connection& conn);
};

// The injectors in order of preference.
const std::vector<const Injector*>& injectors();
// The first injector whose keys (or taps) the compositor offers on conn; null when none.
const Injector* chooseKeyInjector(const Connection& conn);
const Injector* choosePointerInjector(const Connection& conn);

// Connects both connections to the compositor ($WAYLAND_DISPLAY) and starts the keys and the
// pointer of the injectors chosen. false with why when no compositor answers; keys or taps
// that cannot start leave keysBy or tapsBy null with the reason in keysError or tapsError.
bool startInjection(Injection& inj, std::string& why);
void stopInjection(Injection& inj);
// The keys stopped (their connection ended): keysError says why.
void stopKeys(Injection& inj, const std::string& why);

bool injectKey(Injection& inj, std::uint32_t keysym, bool down);
// An input device's key by its code, where the keys' injector can (passKey); false otherwise.
bool injectDeviceKey(Injection& inj, std::uint32_t code, bool down);
std::uint32_t injectedModifiers(const Injection& inj);
bool injectPointer(Injection& inj, PointerAction action, int x, int y, int width, int height);
bool injectPointerBy(Injection& inj, int dx, int dy);
bool injectButton(Injection& inj, bool down);

}  // namespace plat::wayland
