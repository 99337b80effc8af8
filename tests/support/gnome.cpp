/*
 * Brings up a throwaway GNOME session and then steers and watches its shell over D-Bus. startGnome
 * fills a fresh folder, hands it to the session user, and starts the buses, the mock logind,
 * PipeWire and the shell in that order, so that addresses and sockets exist before the shell needs
 * them. Once the folder exists, a failed step goes through stopGnome before the Gnome is returned.
 * Activation, full screen and closing the overview count as done only when a later read shows
 * them. GnomeSuite keeps one Gnome in a static member for its tests.
 */
#include "support/gnome.h"

#include <cstdlib>
#include <filesystem>

#include "bus.h"
#include "message.h"
#include "support/device_root.h"
#include "support/process.h"
#include "support/session_user.h"
#include "shell_windows.h"
#include "support/sway.h"

namespace kwtest {

namespace {

namespace fs = std::filesystem;

// Names the source folder, the installed folder and the entry in enabled-extensions; GNOME Shell
// loads an extension only when its folder is named after its uuid.
constexpr const char* kOverviewUuid = "kwtest-overview@quillworx.example";

// Opens a connection for each call, so it can be polled before the bus or the name is there; an
// unreachable bus also gives false.
bool nameOwned(const std::string& address, const std::string& name) {
    plat::dbus::Bus bus;
    return plat::dbus::openBusAt(bus, address) && !plat::dbus::nameOwner(bus, name).empty();
}

// org.gnome.Shell's OverviewActive; false when the shell does not tell.
bool readOverview(const std::string& address, bool& active) {
    plat::dbus::Bus bus;
    if (!plat::dbus::openBusAt(bus, address)) return false;
    plat::dbus::Message call = plat::dbus::methodCall("org.gnome.Shell", "/org/gnome/Shell",
                                                      DBUS_INTERFACE_PROPERTIES, "Get");
    plat::dbus::Writer w(call.get());
    plat::dbus::put(w, std::string("org.gnome.Shell"));
    plat::dbus::put(w, std::string("OverviewActive"));
    std::string error;
    plat::dbus::Message reply = plat::dbus::callAndWait(bus, call.get(), 2000, error);
    // Properties.Get wraps its answer in a variant, so the boolean is read from an inner reader.
    plat::dbus::Reader r = plat::dbus::readerOf(reply.get()), value;
    return reply && plat::dbus::enter(r, value) && plat::dbus::getBool(value, active);
}

// Not the plain opposite of overviewActive: when the shell gives no answer, both return false, so
// a wait on this goes on until the shell really says closed.
bool overviewClosed(const std::string& address) {
    bool active = true;
    return readOverview(address, active) && !active;
}

// The shell's settings before it starts: extensions on (and which), no welcome tour, no lock.
std::string settings(bool withExtension) {
    // The test's extension is listed in both cases, because startGnome waits for a closed overview
    // with or without the other one. The single quotes belong to the value: a keyfile holds
    // GVariant text, as in ['a', 'b'].
    std::string enabled = "'" + std::string(kOverviewUuid) + "'";
    if (withExtension) enabled = "'" + std::string(kExtensionUuid) + "', " + enabled;
    return "[org/gnome/shell]\ndisable-user-extensions=false\nenabled-extensions=[" + enabled +
           "]\nwelcome-dialog-last-shown-version='999'\n\n"
           "[org/gnome/desktop/screensaver]\nlock-enabled=false\n";
}

}  // namespace

Gnome startGnome(bool withExtension, int timeoutMs) {
    Gnome g;
    SessionFolder f = makeSessionFolder("kwgnome");
    g.dir = f.dir;
    if (g.dir.empty()) return g;
    std::string extensions = f.share + "/gnome-shell/extensions";
    makeFolders(f.config + "/glib-2.0/settings");
    makeFolders(extensions);
    writeHostFile(f.config + "/glib-2.0/settings/keyfile", settings(withExtension));
    // The extension as the package installs it, and the test's own.
    std::error_code ec;
    // Copied even when withExtension is false: only the enabled list differs then, so
    // setExtensionEnabled can still switch it on later.
    fs::copy(std::string(KW_SOURCE_DIR) + "/packaging/gnome-shell/" + kExtensionUuid,
             extensions + "/" + kExtensionUuid, fs::copy_options::recursive, ec);
    fs::copy(std::string(KW_SOURCE_DIR) + "/tests/support/gnome/" + kOverviewUuid,
             extensions + "/" + kOverviewUuid, fs::copy_options::recursive, ec);
    // Comes after the last file is written, so that the handover covers the settings and both
    // extensions too.
    if (!handTo(g.dir, kSwayUser)) {
        stopGnome(g);
        return g;
    }

    // The session's bus starts its services (the accessibility bus) in the session.
    std::vector<std::string> env = sessionEnv(f);
    g.system = startBusDaemon(kSwayUser);
    g.session = startBusDaemon(kSwayUser, 10000, env);
    if (g.system.pid <= 0 || g.session.pid <= 0) {
        stopGnome(g);
        return g;
    }
    // The bus daemons already run by now; this address is for the processes spawned below, which
    // would otherwise look for the machine's own system bus.
    env.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + g.system.address);
    g.logind = spawnAsUser(kSwayUser, {"/usr/bin/python3", "-m", "dbusmock", "--system",
                                       "--template", "logind"},
                           env, g.dir + "/logind.log", g.dir);
    // Each of the three waits gets the full timeoutMs: with the default 60000 they may take 180
    // seconds in a row, besides the start of the buses.
    if (!waitFor([&] { return nameOwned(g.system.address, "org.freedesktop.login1"); }, timeoutMs)) {
        // The log must be read before stopGnome, which deletes the folder it lies in. The same
        // order holds for the failures below.
        ADD_FAILURE() << "the stand-in logind did not start: " << readHostFile(g.dir + "/logind.log");
        stopGnome(g);
        return g;
    }
    g.pipewire = spawnAsUser(kSwayUser, {"/usr/bin/pipewire"}, env, g.dir + "/pipewire.log",
                             g.dir);
    if (!waitWhileRunning(g.pipewire, [&] { return socketAccepts(f.runtime + "/pipewire-0"); },
                          timeoutMs)) {
        ADD_FAILURE() << "pipewire did not start: " << readHostFile(g.dir + "/pipewire.log");
        stopGnome(g);
        return g;
    }
    g.log = g.dir + "/shell.log";
    // Added only now, so the mock logind and PipeWire do not get these from env. The keyfile
    // backend makes the shell read the settings written above instead of dconf.
    for (const char* e : {"GSETTINGS_BACKEND=keyfile", "LANG=C.UTF-8", "XDG_SESSION_TYPE=wayland"})
        env.push_back(e);
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + g.session.address);
    g.shell = spawnAsUser(kSwayUser,
                          {"/usr/bin/gnome-shell", "--headless", "--wayland", "--no-x11",
                           "--virtual-monitor", "800x600"},
                          env, g.log, g.dir);
    // The runtime folder is new, so the shell's first choice of socket name, wayland-0, is free.
    g.socket = f.runtime + "/wayland-0";
    bool up = waitWhileRunning(
        g.shell,
        [&] {
            // Cheapest check first: the bus is not asked until the socket accepts. The overview
            // comes last, since its state can be read only once the shell answers.
            return socketAccepts(g.socket) && nameOwned(g.session.address, "org.gnome.Shell") &&
                   (!withExtension ||
                    nameOwned(g.session.address, "org.quillworx.KeyWarden.Shell")) &&
                   overviewClosed(g.session.address);
        },
        timeoutMs);
    if (!up) {
        ADD_FAILURE() << "gnome-shell did not start; its log:\n" << readHostFile(g.log);
        stopGnome(g);
        return g;
    }
    // Set in the test's own process, for its children to inherit, and only after full success; the
    // 1 replaces values from an earlier shell.
    setenv("WAYLAND_DISPLAY", g.socket.c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", g.session.address.c_str(), 1);
    return g;
}

// Ends the shell before the services and buses it uses, and removes the folder last, when its
// users have been stopped. It is also called on a partly started Gnome, whose unset pids are still
// -1, and a second time after stopCompositor; the cleared dir then skips the removal.
void stopGnome(Gnome& g) {
    endProcess(g.shell);
    endProcess(g.pipewire);
    endProcess(g.logind);
    stopBusDaemon(g.session);
    stopBusDaemon(g.system);
    if (!g.dir.empty()) {
        std::error_code ec;
        fs::remove_all(g.dir, ec);
        g.dir.clear();
    }
}

bool setExtensionEnabled(const Gnome& g, const std::string& uuid, bool enabled) {
    plat::dbus::Bus bus;
    if (!plat::dbus::openBusAt(bus, g.session.address)) return false;
    plat::dbus::Message call =
        plat::dbus::methodCall("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions",
                               enabled ? "EnableExtension" : "DisableExtension");
    plat::dbus::Writer w(call.get());
    plat::dbus::put(w, uuid);
    std::string error;
    plat::dbus::Message reply = plat::dbus::callAndWait(bus, call.get(), 5000, error);
    plat::dbus::Reader r = plat::dbus::readerOf(reply.get());
    bool done = false;
    // Needs both a reply and a true in it: the shell can answer the call and still report that it
    // did not do it.
    return reply && plat::dbus::getBool(r, done) && done;
}

bool sessionNameOwned(const Gnome& g, const std::string& name) {
    return nameOwned(g.session.address, name);
}

namespace {

// The extension's windows, top of the stack first.
std::vector<plat::wayland::ShellWindow> shellWindows(plat::dbus::Bus& bus) {
    plat::dbus::Message call = plat::dbus::methodCall(
        "org.quillworx.KeyWarden.Shell", "/org/quillworx/KeyWarden/Windows",
        "org.quillworx.KeyWarden.Windows", "GetWindows");
    std::string error;
    plat::dbus::Message reply = plat::dbus::callAndWait(bus, call.get(), 2000, error);
    std::vector<plat::wayland::ShellWindow> windows;
    plat::wayland::parseShellWindows(reply.get(), windows);
    return windows;
}

// Asks the extension for method on the window of that wm_class (with on, where given) until
// done() says the shell did it.
bool askAboutApp(const std::string& address, const std::string& appId, const char* method,
                 const bool* on, bool (*done)(const plat::wayland::ShellWindow&)) {
    // One connection serves all rounds of the wait.
    plat::dbus::Bus bus;
    if (!plat::dbus::openBusAt(bus, address)) return false;
    // A window just shown may not be listed yet; the shell may take a moment.
    return waitFor(
        [&] {
            // Each round reads a new list and tests done before asking, so a window already in the
            // wanted state gets no request. For an unfocused window, round one sends Activate and
            // returns false, and a later round finds it focused and returns true. Only the topmost
            // window of that wm_class is looked at.
            for (const auto& w : shellWindows(bus)) {
                if (w.wmClass != appId) continue;
                if (done(w)) return true;
                plat::dbus::Message call = plat::dbus::methodCall(
                    "org.quillworx.KeyWarden.Shell", "/org/quillworx/KeyWarden/Windows",
                    "org.quillworx.KeyWarden.Windows", method);
                plat::dbus::Writer arg(call.get());
                plat::dbus::put(arg, w.shellId);
                // Activate takes the window id alone, SetFullscreen the id and a boolean; a null
                // on leaves the second argument out.
                if (on) plat::dbus::putBool(arg, *on);
                std::string error;
                plat::dbus::callAndWait(bus, call.get(), 2000, error);
                // False even if the call succeeded: the next round's list has to confirm it, or
                // the request is sent again.
                return false;
            }
            return false;
        },
        5000);
}

}  // namespace

std::string focusedApp(const Gnome& g) {
    plat::dbus::Bus bus;
    if (!plat::dbus::openBusAt(bus, g.session.address)) return {};
    for (const auto& w : shellWindows(bus))
        if (w.focused) return w.wmClass;
    return {};
}

bool overviewActive(const Gnome& g) {
    bool active = false;
    return readOverview(g.session.address, active) && active;
}

bool closeOverview(const Gnome& g) {
    plat::dbus::Bus bus;
    if (!plat::dbus::openBusAt(bus, g.session.address)) return false;
    plat::dbus::Message call = plat::dbus::methodCall("org.gnome.Shell", "/org/gnome/Shell",
                                                      DBUS_INTERFACE_PROPERTIES, "Set");
    plat::dbus::Writer w(call.get());
    DBusMessageIter variant;
    // libdbus reads a dbus_bool_t, which is wider than a C++ bool, through the pointer given for
    // DBUS_TYPE_BOOLEAN.
    dbus_bool_t off = FALSE;
    plat::dbus::put(w, std::string("org.gnome.Shell"));
    plat::dbus::put(w, std::string("OverviewActive"));
    // Properties.Set takes its value as a variant, and the container must be closed before the
    // message is sent.
    dbus_message_iter_open_container(&w.iter, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &off);
    dbus_message_iter_close_container(&w.iter, &variant);
    std::string error;
    // The reply is not looked at; a refused Set shows as the wait below running out after 5000 ms.
    plat::dbus::callAndWait(bus, call.get(), 2000, error);
    return waitFor([&] { return overviewClosed(g.session.address); }, 5000);
}

bool activateApp(const Gnome& g, const std::string& appId) {
    return askAboutApp(g.session.address, appId, "Activate", nullptr,
                       [](const plat::wayland::ShellWindow& w) { return w.focused; });
}

bool GnomeSuite::focus(const std::string& appId) { return activateApp(gnome, appId); }

std::string GnomeSuite::focusedAppId() { return focusedApp(gnome); }

bool GnomeSuite::fullscreenApp(const std::string& appId) {
    // askAboutApp takes a pointer to tell "no argument" from false; it returns only when the wait
    // is over, so a local is enough.
    const bool on = true;
    return askAboutApp(gnome.session.address, appId, "SetFullscreen", &on,
                       [](const plat::wayland::ShellWindow& w) { return w.fullscreen; });
}

Gnome GnomeSuite::gnome;

Gnome startGnomeSession(bool withExtension) {
    // The programs choose the Wayland session; no X server is involved.
    unsetenv("DISPLAY");
    setenv("KW_SESSION", "wayland", 1);
    return startGnome(withExtension);
}

// A suite that wants the shell without the extension calls this with false from a SetUpTestSuite
// of its own.
void GnomeSuite::startSuiteShell(bool withExtension) { gnome = startGnomeSession(withExtension); }

void GnomeSuite::TearDownTestSuite() { stopGnome(gnome); }

void GnomeSuite::SetUp() {
    // A Gnome that was never started has shell -1 and is caught here as well.
    if (gnome.shell <= 0) GTEST_SKIP() << "gnome-shell did not start";
}

}  // namespace kwtest
