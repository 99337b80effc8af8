// The kind of session this process serves, as the platform chose it at its first use
// (KW_SESSION, else WAYLAND_DISPLAY; see platform/README.md), for a toolkit that must open its
// own windows on the same display server as the platform.
#pragma once

namespace plat {

bool isWaylandSession();

}  // namespace plat
