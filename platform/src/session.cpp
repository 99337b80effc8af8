// The backend choice: read from the environment once, so that every part of a process talks
// to the same kind of session.
#include "session.h"

#include "plat/session.h"

#include <cstdlib>
#include <string_view>

namespace plat {

Session sessionFromEnvironment(const char* kwSession, const char* waylandDisplay) {
    std::string_view forced = kwSession ? kwSession : "";
    if (forced == "x11") return Session::x11;
    if (forced == "wayland") return Session::wayland;
    return waylandDisplay && *waylandDisplay ? Session::wayland : Session::x11;
}

Session session() {
    static const Session chosen =
        sessionFromEnvironment(std::getenv("KW_SESSION"), std::getenv("WAYLAND_DISPLAY"));
    return chosen;
}

bool isWaylandSession() { return onWayland(); }

}  // namespace plat
