// The session check (devhost --check; keywarden-session --check runs it): what this session
// is (X11 and its window manager, or Wayland and its compositor) and which capabilities work,
// from the rows each backend computes from what it uses itself, then the rows every session
// shares (evdev buttons, uinput); for each that does not work, the one thing to do. It runs
// as the device host's program, so a compositor that grants interfaces by program (KWin)
// answers it as it answers the device host.
#include "session_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "capability.h"
#include "compositor.h"
#include "connection.h"
#include "evdev_host.h"
#include "session.h"
#include "wayland_input.h"
#include "x11/backend.h"

namespace devhost {

namespace {

using plat::CapabilityState;
using plat::capabilityMissing;
using plat::capabilityServed;

constexpr const char* kInputGroupStep =
    "join the group that may read input devices (on most systems: sudo usermod -aG input "
    "$USER) and log in again";

// The program behind a Wayland connection, for people: the peer's command name.
std::string compositorName(const plat::wayland::Connection& conn) {
    std::uint32_t pid = plat::wayland::compositorProcessId(conn);
    if (pid == 0) return "an unknown compositor";
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? "an unknown compositor" : name;
}

CapabilityState buttonsRow(bool wayland) {
    const char* what = "evdev buttons readable";
    std::vector<std::string> named = namedButtonDevices();
    if (named.empty())
        return wayland ? capabilityMissing(what, "name the device's button input devices: "
                                                 "kwreg set 'HKLM\\HARDWARE\\DEVICEMAP\\KEYBD' "
                                                 "EvdevButtons sz '/dev/input/by-path/…-event'")
                       : capabilityServed(what, "none named (X carries the buttons)");
    for (const std::string& path : named) {
        int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return capabilityMissing(what, path + " cannot be read: " + kInputGroupStep);
        close(fd);
    }
    return capabilityServed(what, std::to_string(named.size()) + " device(s) named");
}

CapabilityState uinputRow() {
    const char* what = "uinput writable";
    bool named = false;
    std::string path = uinputDevicePath(named);
    if (path.empty()) return capabilityMissing(what, "UinputDevice is empty: set it to /dev/uinput");
    if (access(path.c_str(), W_OK) == 0) return capabilityServed(what, path);
    return capabilityMissing(
        what, path + " cannot be written (needed in a Wayland session for the buttons' other "
                     "keys to follow your layout): a udev rule KERNEL==\"uinput\", "
                     "GROUP=\"input\", MODE=\"0660\" and " + kInputGroupStep);
}

void print(const std::vector<CapabilityState>& rows) {
    for (const CapabilityState& r : rows) {
        if (r.works)
            std::printf("%s: yes (%s)\n", r.capability.c_str(), r.servedBy.c_str());
        else
            std::printf("%s: no - %s\n", r.capability.c_str(), r.remedy.c_str());
    }
}

}  // namespace

int runSessionCheck() {
    std::vector<CapabilityState> rows;
    bool wayland = plat::session() == plat::Session::wayland;
    if (wayland) {
        plat::wayland::Connection conn;
        if (!plat::wayland::connectSession(conn, nullptr)) {
            std::printf("session: Wayland, but %s\n", conn.error.c_str());
            return 1;
        }
        std::printf("session: Wayland, compositor %s\n", compositorName(conn).c_str());
        rows = plat::wayland::sessionCapabilities(conn, nullptr);
        plat::wayland::disconnectSession(conn);
    } else {
        rows = plat::x11::sessionCapabilities();
        if (rows.empty()) {
            std::printf("session: none (no X display and no Wayland compositor answers)\n");
            return 1;
        }
        std::string wm = plat::x11::windowManagerName();
        std::printf("session: X11, %s\n",
                    wm.empty() ? "no window manager" : ("window manager " + wm).c_str());
    }
    rows.push_back(buttonsRow(wayland));
    rows.push_back(uinputRow());
    print(rows);
    std::fflush(stdout);
    return 0;
}

}  // namespace devhost
