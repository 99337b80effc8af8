// Display orientation and power: each operation goes to the session's backend (session.h).
#include "plat/display.h"

#include "session.h"
#include "x11/backend.h"

namespace plat {

bool queryDisplayOrientation(std::uint32_t& orientation) {
    return x11::queryDisplayOrientation(orientation);
}
bool setDisplayOrientation(std::uint32_t orientation) {
    return x11::setDisplayOrientation(orientation);
}
bool displayPowerSupported() { return x11::displayPowerSupported(); }
bool getDisplayPowerOn(bool& on) { return x11::getDisplayPowerOn(on); }
bool setDisplayPowerOn(bool on) { return x11::setDisplayPowerOn(on); }

}  // namespace plat
