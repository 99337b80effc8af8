// A foreground change on a headless sway (or, with "gnome", a headless GNOME Shell with
// keyWarden's extension) until the platform in another process knows the new program: sway's
// focus command (the extension's Activate) is sent, and a watcher process (the platform as
// keyRouter uses it) reports the new program's path. The floor beside it: the same change
// until the newly focused probe itself hears that it is activated. Goal: at most 5 ms (GNOME:
// 2 ms).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "session_rounds.h"
#include "support/gnome.h"
#include "support/sway.h"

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
    auto focus = [&](const std::string& appId) {
        return gnome ? kwtest::activateApp(shell, appId)
                     : kwtest::swayCommand(sway, "[app_id=\"" + appId + "\"] focus").find("true") !=
                           std::string::npos;
    };
    bench::Probe probes[2] = {{{}, {}, "kw.one", kwtest::programPath("kwwlprobe")},
                              {{}, {}, "kw.two", kwtest::programPath("kwwlprobe2")}};
    for (bench::Probe& p : probes) {
        p.child = kwtest::spawn(p.path, {p.appId, p.appId}, true);
        bench::awaitLine(p.child, p.pending, "ready", 15000);
    }
    bench::foregroundRounds(probes, focus, 200, on, goal);
    for (bench::Probe& p : probes) kwtest::stop(p.child);
    if (gnome) kwtest::stopGnome(shell);
    else kwtest::stopSway(sway);
    return 0;
}
