// The injector of GNOME (mutter), which offers Wayland clients no virtual keyboard or pointer:
// its remote-desktop session on the session bus (remote_desktop.h), one for keys and taps, so
// they keep their order. Chosen where the compositor's own process owns
// org.gnome.Mutter.RemoteDesktop.
#include <wayland-client.h>

#include "injector.h"
#include "message.h"

namespace plat::wayland {

namespace {

constexpr const char* kRemoteDesktopName = "org.gnome.Mutter.RemoteDesktop";

bool offered(const Connection& conn) {
    std::uint32_t compositor = compositorProcessId(conn);
    dbus::Bus bus;
    return compositor && dbus::openBus(bus, dbus::BusKind::session) &&
           !dbus::ownerOfProcess(bus, kRemoteDesktopName, compositor).empty();
}

// Keys and taps share the session: whichever starts first opens it. Mutter adds the
// session's keyboard and pointer to the seat on its own time, and a key sent before that is
// lost: the seat telling both (to us as to every client) says they are there.
bool ensureSession(Injection& inj, std::string& error) {
    if (remoteInputRuns(inj.remote)) return true;
    if (!startRemoteInput(inj.remote, compositorProcessId(inj.pointer))) {
        error = inj.remote.error;
        return false;
    }
    constexpr std::uint32_t both = WL_SEAT_CAPABILITY_KEYBOARD | WL_SEAT_CAPABILITY_POINTER;
    dispatchUntil(inj.pointer, 3000, [&] { return (inj.pointer.seatCapabilities & both) == both; });
    return true;
}

bool startKeys(Injection& inj) { return ensureSession(inj, inj.keysError); }
void stopKeys(Injection&) {}  // the session ends with the injection (its connection)

bool key(Injection& inj, std::uint32_t keysym, bool down) {
    if (!remoteKeysym(inj.remote, keysym, down)) {
        if (!remoteInputRuns(inj.remote)) inj.keysError = inj.remote.error;
        return false;
    }
    std::uint32_t held = heldModifierOf(keysym);
    inj.remote.depressed = down ? inj.remote.depressed | held : inj.remote.depressed & ~held;
    return true;
}

// Mutter applies the user's own layout to an input device's key.
bool passKey(Injection& inj, std::uint32_t code, bool down) {
    return remoteKeycode(inj.remote, code, down);
}

std::uint32_t heldModifiers(const Injection& inj) { return inj.remote.depressed; }

bool startPointer(Injection& inj) { return ensureSession(inj, inj.tapsError); }

bool button(Injection& inj, bool down) { return remoteLeftButton(inj.remote, down); }

// Through the monitor's stream where there is one; else to the top left corner (the pointer
// stops at the screen's edge) and from there by the point's offset.
bool pointerTo(Injection& inj, PointerAction action, int x, int y, int width, int height) {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    bool moved = !inj.remote.stream.empty()
                     ? remotePointerTo(inj.remote, x, y)
                     : remotePointerBy(inj.remote, -2.0 * width, -2.0 * height) &&
                           remotePointerBy(inj.remote, x, y);
    if (!moved || action == PointerAction::move) return moved;
    return button(inj, action == PointerAction::press);
}

bool pointerBy(Injection& inj, int dx, int dy) { return remotePointerBy(inj.remote, dx, dy); }

}  // namespace

extern const Injector kMutterInjector = {
    .name = "mutter's remote desktop",
    .keysInterface = kRemoteDesktopName,
    .pointerInterface = kRemoteDesktopName,
    .startKeys = startKeys,
    .stopKeys = stopKeys,
    .key = key,
    .passKey = passKey,
    .heldModifiers = heldModifiers,
    .startPointer = startPointer,
    .pointerTo = pointerTo,
    .pointerBy = pointerBy,
    .button = button,
    .offered = offered,
};

}  // namespace plat::wayland
