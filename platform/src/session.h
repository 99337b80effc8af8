// Internal: which session backend serves this process, chosen once at its first use.
// KW_SESSION=x11|wayland decides (tests pass it); otherwise a non-empty WAYLAND_DISPLAY means
// a Wayland session, even where Xwayland also sets DISPLAY (an X client there sees neither
// the native windows nor the buttons); otherwise X11.
#pragma once

namespace plat {

enum class Session { x11, wayland };

Session session();
inline bool onWayland() { return session() == Session::wayland; }

// The choice as the environment makes it, for tests (session() keeps its first answer).
Session sessionFromEnvironment(const char* kwSession, const char* waylandDisplay);

}  // namespace plat
