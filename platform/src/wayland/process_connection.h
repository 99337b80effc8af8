// Internal: the one compositor connection of a process in a Wayland session, shared by every
// platform query (foreground window, toplevels, screen size) and request (activate, close,
// full screen). It connects on first use and is kept current by reading what the compositor
// sent: the message loop watches processConnectionFd() and calls serviceProcessConnection()
// when it is readable, so the socket never fills while a program idles, and every query reads
// what is waiting first, so it answers without a round trip.
//
// A compositor that goes away ends the session: the platform says so once on stderr and posts
// WM_QUIT, so the program ends through its normal shutdown. No new connection is made after
// that.
#pragma once

#include "connection.h"

namespace plat::wayland {

// The connection, made on first use; null when no compositor answers (tried again at most
// once a second) or after the compositor went away. Prints missingToplevelListMessage once
// on stderr when the compositor does not list its toplevels.
Connection* processConnection();
// Leaves the missing list unsaid: a program that reports it with the rest (the device host).
void leaveMissingToplevelListUnsaid();
// The descriptor to watch for events (connecting first); -1 while there is no connection.
int processConnectionFd();
// The window source's own descriptor (GNOME's bus), watched beside the connection's and
// served by serviceProcessConnection; -1 when it has none.
int processSourceFd();
// Handles the events that are waiting, never blocking. false when there is no connection or
// the compositor went away (then the message is shown and WM_QUIT posted).
bool serviceProcessConnection();

// Why there is no connection: the compositor does not answer (naming where it was looked
// for) or went away.
std::string processConnectionProblem();

// The text shown on stderr when the compositor went away; program is the short name.
std::string compositorGoneMessage(const std::string& program, const std::string& reason);

}  // namespace plat::wayland
