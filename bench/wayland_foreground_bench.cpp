// A foreground change on a headless sway (or, with "gnome", a headless GNOME Shell with
// keyWarden's extension) until the platform in another process knows the new program: sway's
// focus command (the extension's Activate, sent on a bus connection held for the run, as a task
// bar would) is sent, and a watcher process (the platform as keyRouter uses it) reports the new
// program's path. The floor beside it: the same change until the newly focused probe itself
// hears that it is activated. On GNOME a third row splits the shell's part from ours: the same
// change until the extension's signal reaches another process. Goal: at most 5 ms (GNOME: 2 ms).
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bus.h"
#include "message.h"
#include "session_rounds.h"
#include "shell_link.h"
#include "support/gnome.h"
#include "support/sway.h"

namespace {

namespace dbus = plat::dbus;
using namespace plat::wayland;

// The extension as a task bar would use it: one connection for the run, the windows' ids
// learnt once, each activation one message that needs no answer. It also hears the
// extension's Changed signals as any other process of the session does: the focused window
// of the last one.
struct ShellFocus {
    dbus::Bus bus;
    std::vector<ShellWindow> windows;
    std::string toldFocused;
};

DBusHandlerResult onChanged(DBusConnection*, DBusMessage* m, void* data) {
    std::vector<ShellWindow> listed;
    if (dbus_message_is_signal(m, kShellInterface, "Changed") && parseShellWindows(m, listed))
        for (const ShellWindow& w : listed)
            if (w.focused) static_cast<ShellFocus*>(data)->toldFocused = w.wmClass;
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

dbus::Message shellCall(const char* method) {
    return dbus::methodCall(kShellBusName, kShellObjectPath, kShellInterface, method);
}

bool openShellFocus(ShellFocus& f, const std::vector<std::string>& appIds) {
    if (!dbus::openBus(f.bus, dbus::BusKind::session) ||
        !dbus_connection_add_filter(f.bus.conn, onChanged, &f, nullptr))
        return false;
    dbus::addMatch(f.bus, std::string("type='signal',interface='") + kShellInterface +
                              "',member='Changed'");
    return kwtest::waitFor(
        [&] {
            dbus::Message call = shellCall("GetWindows");
            std::string error;
            dbus::Message reply = dbus::callAndWait(f.bus, call.get(), 2000, error);
            f.windows.clear();
            parseShellWindows(reply.get(), f.windows);
            return std::all_of(appIds.begin(), appIds.end(), [&](const std::string& id) {
                return std::any_of(f.windows.begin(), f.windows.end(),
                                   [&](const ShellWindow& w) { return w.wmClass == id; });
            });
        },
        10000);
}

bool shellActivate(ShellFocus& f, const std::string& appId) {
    for (const ShellWindow& w : f.windows) {
        if (w.wmClass != appId) continue;
        // What the last round left behind is not this round's.
        dbus::serviceBus(f.bus);
        f.toldFocused.clear();
        dbus::Message call = shellCall("Activate");
        dbus::Writer arg(call.get());
        if (!dbus::put(arg, w.shellId) || !dbus::sendOnly(f.bus, call.get())) return false;
        dbus_connection_flush(f.bus.conn);
        return true;
    }
    return false;
}

// Waits until a Changed signal tells that appId has the focus.
bool awaitChange(ShellFocus& f, const std::string& appId, int ms) {
    auto end = bench::Clock::now() + std::chrono::milliseconds(ms);
    while (f.toldFocused != appId) {
        pollfd p{dbus::busFd(f.bus), POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - bench::Clock::now());
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) < 0) return false;
        if (!dbus::serviceBus(f.bus)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool gnome = argc > 1 && std::string(argv[1]) == "gnome";
    const char* on = gnome ? "GNOME" : "sway";
    const char* goal = gnome ? "<= 2000" : "<= 5000";
    kwtest::Sway sway;
    kwtest::Gnome shell;
    if (gnome ? (shell = kwtest::startGnomeSession()).shell < 0
              : (sway = kwtest::startSwaySession()).pid < 0) {
        std::printf("BENCH|foreground change on %s (no compositor)|-|-|%s\n", on, goal);
        return 1;
    }
    if (!gnome) setenv("SWAYSOCK", sway.ipcSocket.c_str(), 1);
    bench::Probe probes[2] = {{{}, {}, "kw.one", kwtest::programPath("kwwlprobe")},
                              {{}, {}, "kw.two", kwtest::programPath("kwwlprobe2")}};
    for (bench::Probe& p : probes) {
        p.child = kwtest::spawn(p.path, {p.appId, p.appId}, true);
        bench::awaitLine(p.child, p.pending, "ready", 15000);
    }
    ShellFocus shellFocus;
    if (gnome && !openShellFocus(shellFocus, {probes[0].appId, probes[1].appId})) {
        std::printf("BENCH|foreground change on %s (the extension lists no probe)|-|-|%s\n", on, goal);
        return 1;
    }
    auto focus = [&](const std::string& appId) {
        return gnome ? shellActivate(shellFocus, appId)
                     : kwtest::swayCommand(sway, "[app_id=\"" + appId + "\"] focus").find("true") !=
                           std::string::npos;
    };
    std::function<bool(const std::string&, int)> told;
    if (gnome) told = [&](const std::string& appId, int ms) { return awaitChange(shellFocus, appId, ms); };
    bench::foregroundRounds(probes, focus, 200, on, goal, told);
    for (bench::Probe& p : probes) kwtest::stop(p.child);
    if (gnome) kwtest::stopGnome(shell);
    else kwtest::stopSway(sway);
    return 0;
}
