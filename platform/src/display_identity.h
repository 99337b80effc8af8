// Internal: which display server a session's name means. A desktop's launcher and a terminal
// spell one X display differently (":0.0", ":0", "unix:0") and a Wayland compositor's socket
// may be given by name or by path; every spelling of one server gives one key, so that one
// display gets one device host and one button service.
#pragma once
#include <string>
#include <string_view>

namespace plat::detail {

// X11: "[protocol/][host]:number[.screen]" or a socket path ".../.X11-unix/XN". The screen is
// dropped; no host, "unix" and the unix/local protocols are the local socket. A host named
// over TCP ("localhost:10", an ssh-forwarded display) stays a display of its own.
std::string x11DisplayIdentity(std::string_view display);

// Wayland: the socket's path, a name taken in runtimeDir as the client library does (an empty
// name is "wayland-0"), with links and "."/".." resolved where the socket exists.
std::string waylandDisplayIdentity(std::string_view waylandDisplay, std::string_view runtimeDir);

}  // namespace plat::detail
