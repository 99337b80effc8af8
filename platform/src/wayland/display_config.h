// Internal: the monitors' layout through mutter's display configuration on the session bus
// (org.gnome.Mutter.DisplayConfig): read with GetCurrentState, changed with
// ApplyMonitorsConfig. Used to turn the screen where the compositor is mutter, which offers no
// output management to Wayland clients.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bus.h"

namespace plat::wayland {

struct LogicalMonitor {
    int x = 0, y = 0;
    double scale = 1;
    std::uint32_t transform = 0;  // as wl_output's: 1 is 90° counter-clockwise
    bool primary = false;
    std::vector<std::pair<std::string, std::string>> monitors;  // connector, current mode id
};

struct MonitorLayout {
    std::uint32_t serial = 0;
    std::vector<LogicalMonitor> logical;
    std::vector<std::string> connectors;  // every monitor's, in mutter's order
};

// From mutter at service (its checked unique name); false when it does not answer in shape.
bool readMonitorLayout(dbus::Bus& bus, const std::string& service, MonitorLayout& layout);
// Applies the layout for this session (not stored); false when mutter refuses it.
bool applyMonitorLayout(dbus::Bus& bus, const std::string& service, const MonitorLayout& layout,
                        std::string& error);

// The checked unique name of mutter's display configuration: its owner must be the
// compositor's process. Empty when none.
std::string displayConfigService(dbus::Bus& bus, std::uint32_t compositorPid);
// The primary monitor's transform, and a turn of it with every other monitor kept as it is.
bool mutterTransform(std::uint32_t compositorPid, int& transform);
bool setMutterTransform(std::uint32_t compositorPid, int transform);

}  // namespace plat::wayland
