#include "display.h"

#include <algorithm>

#include "compositor.h"
#include "plat/display.h"
#include "process_connection.h"

namespace plat::wayland {

namespace {

// wl_output transforms of the four orientations.
int transformOf(std::uint32_t orientation) {
    switch (orientation) {
        case DMDO_0: return 0;
        case DMDO_90: return 1;
        case DMDO_180: return 2;
        case DMDO_270: return 3;
        default: return -1;
    }
}

bool orientationOf(int transform, std::uint32_t& orientation) {
    constexpr std::uint32_t orientations[] = {DMDO_0, DMDO_90, DMDO_180, DMDO_270};
    if (transform < 0 || transform > 3) return false;
    orientation = orientations[transform];
    return true;
}

}  // namespace

bool queryDisplayOrientation(std::uint32_t& orientation) {
    // As on X11: no orientation where the display cannot be turned.
    const auto& controls = outputControls();
    if (std::none_of(controls.begin(), controls.end(),
                     [](const OutputControl* c) { return c->canTurn(); }))
        return false;
    serviceProcessConnection();
    Connection* conn = processConnection();
    if (!conn || conn->outputs.empty()) return false;
    return orientationOf(conn->outputs.front().transform, orientation);
}

bool setDisplayOrientation(std::uint32_t orientation) {
    int transform = transformOf(orientation);
    if (transform < 0) return false;
    const auto& controls = outputControls();
    if (std::none_of(controls.begin(), controls.end(),
                     [transform](const OutputControl* c) { return c->turn(transform); }))
        return false;
    // The process's own view of the output follows before the call returns.
    if (Connection* conn = processConnection()) syncSession(*conn, 2000);
    return true;
}

namespace {

// The first output control that switches the power; null when none can.
const OutputControl* powerControl() {
    for (const OutputControl* c : outputControls())
        if (c->hasPower && c->hasPower()) return c;
    return nullptr;
}

}  // namespace

bool displayPowerSupported() { return powerControl() != nullptr; }

bool getDisplayPowerOn(bool& on) {
    const OutputControl* c = powerControl();
    return c && c->power(on);
}

bool setDisplayPowerOn(bool on) {
    const OutputControl* c = powerControl();
    return c && c->setPower(on);
}

}  // namespace plat::wayland
