// Display orientation (XRandR) and display power (DPMS).
#pragma once
#include <cstdint>

namespace plat {

constexpr std::uint32_t DMDO_0 = 0;
constexpr std::uint32_t DMDO_90 = 1;
constexpr std::uint32_t DMDO_180 = 2;
constexpr std::uint32_t DMDO_270 = 4;

// False when the display does not support rotation (the orientation query fails).
bool queryDisplayOrientation(std::uint32_t& orientation);
bool setDisplayOrientation(std::uint32_t orientation);

// Display power: false when the display has no power management.
bool displayPowerSupported();
bool getDisplayPowerOn(bool& on);
bool setDisplayPowerOn(bool on);

}  // namespace plat
