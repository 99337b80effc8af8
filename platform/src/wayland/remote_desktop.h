// Internal: keys and pointer input through mutter's remote-desktop interface on the session
// bus (org.gnome.Mutter.RemoteDesktop), where GNOME offers no virtual keyboard or pointer to
// Wayland clients. Keys go by keysym (mutter picks the key and level of its own layout that
// give it, Shift included) or by evdev code; absolute pointer motion needs a screen-cast
// stream of the monitor linked to the session (org.gnome.Mutter.ScreenCast), in whose
// coordinates the points are given.
//
// The session ends with the D-Bus connection that made it, so a RemoteInput holds its own
// connection for as long as input is sent. Only the compositor's own process is believed (its
// bus name's owner must be the process behind our Wayland connection). Mutter makes its
// virtual keyboard at the first key and its pointer at the first motion.
#pragma once
#include <cstdint>
#include <string>

#include "bus.h"

namespace plat::wayland {

struct RemoteInput {
    dbus::Bus bus;
    std::string service;  // the checked unique name of mutter's connection
    std::string session;  // the remote-desktop session's object path
    std::string stream;   // the linked stream's object path; empty: no absolute pointer
    std::uint32_t depressed = 0;  // the modifiers (keyboard.h's masks) the keys sent hold
    std::string error;    // why the last call failed
};

// Opens a session (and its monitor stream where screen casting works) on the session bus.
// false with the reason in error when mutter does not offer one or is not the compositor.
bool startRemoteInput(RemoteInput& in, std::uint32_t compositorPid);
void stopRemoteInput(RemoteInput& in);
bool remoteInputRuns(const RemoteInput& in);

// Sent in order without waiting for mutter's answers; false when the session is gone.
bool remoteKeysym(RemoteInput& in, std::uint32_t keysym, bool down);
bool remoteKeycode(RemoteInput& in, std::uint32_t evdevCode, bool down);
// Absolute motion to (x, y) of the monitor; false without a stream.
bool remotePointerTo(RemoteInput& in, double x, double y);
bool remotePointerBy(RemoteInput& in, double dx, double dy);
bool remoteLeftButton(RemoteInput& in, bool down);
// Waits until mutter has handled everything sent so far (a round trip on the same
// connection); false on timeout or a lost session.
bool remoteInputSync(RemoteInput& in, int timeoutMs);

}  // namespace plat::wayland
