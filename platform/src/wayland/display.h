// Internal: the Wayland backend's operations of plat/display.h, on the first output.
//   rotation   output management (zwlr_output_manager_v1: the transform of the first enabled
//              head); where it offers no enabled head (sway 1.7's headless output), sway's IPC
//              (`output NAME transform …`, whose degrees count clockwise); false where
//              neither can. The orientation read is
//              the first wl_output's transform (the flipped ones have no orientation: false).
//   power      sway's IPC (`output * dpms on|off`, the first active output's state, which
//              decides whether a change took); other compositors: no power management.
#pragma once
#include <cstdint>

namespace plat::wayland {

bool queryDisplayOrientation(std::uint32_t& orientation);
bool setDisplayOrientation(std::uint32_t orientation);
bool displayPowerSupported();
bool getDisplayPowerOn(bool& on);
bool setDisplayPowerOn(bool on);

}  // namespace plat::wayland
