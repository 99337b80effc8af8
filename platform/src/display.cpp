// Display orientation and power: each operation goes to the session's backend (session.h).
#include "plat/display.h"

#include "session.h"
#include "wayland/display.h"
#include "x11/backend.h"

namespace plat {

// The session type is asked on every call and nothing is cached here, so both backends must offer
// this function with a matching signature; the chosen one's result is returned unchanged.
bool queryDisplayOrientation(std::uint32_t& orientation) {
    return onWayland() ? wayland::queryDisplayOrientation(orientation)
                       : x11::queryDisplayOrientation(orientation);
}
bool setDisplayOrientation(std::uint32_t orientation) {
    return onWayland() ? wayland::setDisplayOrientation(orientation)
                       : x11::setDisplayOrientation(orientation);
}
bool displayPowerSupported() {
    return onWayland() ? wayland::displayPowerSupported() : x11::displayPowerSupported();
}
// This layer writes nothing to on itself, so its value after a false result is whatever the chosen
// backend left there.
bool getDisplayPowerOn(bool& on) {
    return onWayland() ? wayland::getDisplayPowerOn(on) : x11::getDisplayPowerOn(on);
}
bool setDisplayPowerOn(bool on) {
    return onWayland() ? wayland::setDisplayPowerOn(on) : x11::setDisplayPowerOn(on);
}

}  // namespace plat
