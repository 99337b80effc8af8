// The window source of GNOME Shell (mutter), which lists its windows to no Wayland client:
// keyWarden's shell extension reports them on the session bus (shell_link.h). Chosen where the
// compositor's own process owns org.gnome.Shell on the session bus; it lists while the
// extension answers, and follows it being disabled, removed and enabled again. Its windows
// carry their process ids.
#include "compositor.h"
#include "message.h"
#include "shell_link.h"

namespace plat::wayland {

namespace {

bool offered(const Connection& conn) {
    std::uint32_t compositor = compositorProcessId(conn);
    dbus::Bus bus;
    return compositor && dbus::openBus(bus, dbus::BusKind::session) &&
           !dbus::ownerOfProcess(bus, "org.gnome.Shell", compositor).empty();
}

void bind(Connection& conn) {
    auto* link = new ShellLink;
    if (!openShellLink(*link, compositorProcessId(conn), conn.toplevels)) {
        delete link;
        return;
    }
    conn.shell = link;
    refreshShellWindows(*link);
}

void unbind(Connection& conn) {
    closeShellLink(*conn.shell);
    delete conn.shell;
    conn.shell = nullptr;
}

bool lists(const Connection& conn) { return conn.shell && !conn.shell->owner.empty(); }

int fd(const Connection& conn) { return conn.shell ? shellLinkFd(*conn.shell) : -1; }

// Signals and the name's changes first, then the list when it changed: every query of the
// table sees what the shell showed when it was asked.
bool service(Connection& conn) {
    if (!conn.shell) return false;
    if (!serviceShellLink(*conn.shell)) return false;
    refreshShellWindows(*conn.shell);
    return true;
}

bool activate(Connection& conn, ToplevelId id) { return shellActivate(*conn.shell, id); }
bool close(Connection& conn, ToplevelId id) { return shellClose(*conn.shell, id); }
bool setFullscreen(Connection& conn, ToplevelId id, bool fullscreen) {
    return shellSetFullscreen(*conn.shell, id, fullscreen);
}
bool showTheDesktop(Connection& conn, bool show) {
    if (!shellShowDesktop(*conn.shell, show)) return false;
    conn.showingDesktop = show;
    return true;
}

// Names the variant of the extension that the running shell loads.
std::string remedyHere(const Connection&) {
    dbus::Bus bus;
    std::string version;
    if (dbus::openBus(bus, dbus::BusKind::session)) version = runningShellVersion(bus);
    return std::string("enable keyWarden's GNOME Shell extension: gnome-extensions enable ") +
           shellExtensionFor(version) +
           " (GNOME lists an extension installed after login only after logging in again)";
}

}  // namespace

extern const WindowSource kGnomeShellWindows = {
    .name = "keyWarden's GNOME Shell extension",
    .interface = kShellBusName,
    .remedy = "enable keyWarden's GNOME Shell extension",
    .tellsProcess = true,
    .bind = bind,
    .unbind = unbind,
    .activate = activate,
    .close = close,
    .setFullscreen = setFullscreen,
    .showDesktop = showTheDesktop,
    .offered = offered,
    .lists = lists,
    .fd = fd,
    .service = service,
    .remedyHere = remedyHere,
};

}  // namespace plat::wayland
