// Idle wake-ups per second of keyRouter and the device host in a Wayland session (headless
// sway, or with "gnome" a headless GNOME Shell with keyWarden's extension; no X server):
// voluntary context switches of all of a program's threads over a quiet period, from
// /proc/PID/task/*/status, once keyRouter holds its keys. The message loop sleeps on the
// device-host links, the runtime folder and the compositor connection, so an idle system
// should not wake at all. Goal: 0.
//   wayland_idle_bench [gnome]   (KW_IDLE_SECONDS: the period, default 10)
#include <cstdio>
#include <string>

#include "session_rounds.h"
#include "support/device_root.h"
#include "support/gnome.h"
#include "support/sway.h"

int main(int argc, char** argv) {
    bool gnome = argc > 1 && std::string(argv[1]) == "gnome";
    const char* compositor = gnome ? "GNOME" : "sway";
    kwtest::Sway sway;
    kwtest::Gnome shell;
    if (gnome ? (shell = kwtest::startGnomeSession()).shell < 0
              : (sway = kwtest::startSwaySession()).pid < 0) {
        std::printf("BENCH|keyRouter idle wake-ups per second on %s (no compositor)|-|-|0\n",
                    compositor);
        return 1;
    }
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    kwtest::Child host = kwtest::spawn(kwtest::binPath("devhost"), {});
    int status = 1;
    if (!bench::waitForDevhost(15000))
        std::printf("the device host did not start\n");
    else if (bench::idleWakeups(host, compositor))
        status = 0;
    kwtest::stop(host);
    kwtest::removeDeviceRoot(root);
    if (gnome) kwtest::stopGnome(shell);
    else kwtest::stopSway(sway);
    return status;
}
