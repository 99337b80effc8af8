// Idle wake-ups per second of keyRouter and the device host in a Wayland session (headless
// sway, or with "gnome" a headless GNOME Shell with keyWarden's extension; no X server): voluntary context switches of all of a program's threads over a quiet
// period, from /proc/PID/task/*/status, once keyRouter holds its keys. The message loop
// sleeps on the device-host links, the runtime folder and the compositor connection, so an
// idle system should not wake at all. Goal: 0.
//   wayland_idle_bench [gnome]   (KW_IDLE_SECONDS: the period, default 10)
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "latency.h"
#include "plat/window.h"
#include "support/device_root.h"
#include "support/hotkeys.h"
#include "support/process.h"
#include "support/gnome.h"
#include "support/sway.h"

namespace {

// Voluntary context switches of every thread of pid; -1 when it is gone.
long long switches(pid_t pid) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return -1;
    long long total = 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream status(tasks + "/" + e->d_name + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::atoll(line.c_str() + 24);
    }
    closedir(dir);
    return total;
}

const char* compositor = "sway";

void row(const char* name, long long before, long long after, int seconds) {
    char rate[32] = "-";
    if (before >= 0 && after >= 0)
        std::snprintf(rate, sizeof rate, "%.2f", static_cast<double>(after - before) / seconds);
    std::printf("%-10s %s wake-ups per second over %d s\n", name, rate, seconds);
    std::printf("BENCH|%s idle wake-ups per second on %s|%s|-|0\n", name, compositor, rate);
}

}  // namespace

int main(int argc, char** argv) {
    bool gnome = argc > 1 && std::string(argv[1]) == "gnome";
    if (gnome) compositor = "GNOME";
    int seconds = std::getenv("KW_IDLE_SECONDS") ? std::atoi(std::getenv("KW_IDLE_SECONDS")) : 10;
    if (seconds <= 0) seconds = 10;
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
    kwtest::Child router;
    int status = 1;
    if (bench::waitForDevhost(15000)) {
        router = kwtest::spawn(kwtest::binPath("keyRouter"), {});
        plat::Window window = plat::kNoWindow;
        bool holding = kwtest::waitFor(
            [&] {
                window = plat::findWindow(u"keyROUTERCls", u"keyWarden");
                return window != plat::kNoWindow && kwtest::hotKeyCount(window) == 12;
            },
            20000);
        if (holding) {
            std::this_thread::sleep_for(std::chrono::seconds(1));  // let the start settle
            long long hostBefore = switches(host.pid), routerBefore = switches(router.pid);
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            row("keyRouter", routerBefore, switches(router.pid), seconds);
            row("devhost", hostBefore, switches(host.pid), seconds);
            status = 0;
        } else {
            std::printf("keyRouter did not take its keys\n");
        }
    } else {
        std::printf("the device host did not start\n");
    }
    kwtest::stop(router);
    kwtest::stop(host);
    kwtest::removeDeviceRoot(root);
    if (gnome) kwtest::stopGnome(shell);
    else kwtest::stopSway(sway);
    return status;
}
