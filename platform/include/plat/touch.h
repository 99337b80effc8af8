// The touch panel driver interface: the ten entry points every touch driver library exports
// under undecorated names, and the sample flags.
#pragma once
#include <cstdint>

namespace plat {

using TouchBool = std::int32_t;

// Each flag is a bit of its own, so the flags word handed to TouchPanelCallback can hold several
// at once: 0x01 | 0x02 | 0x04 = 0x07 is a valid calibrated sample with the pen down.
constexpr std::uint32_t TouchSampleValidFlag = 0x01;
constexpr std::uint32_t TouchSampleDownFlag = 0x02;
// With this bit set, x and y count quarter pixels, so x = 402 is half a pixel into column 100;
// without it they are uncalibrated panel readings and must not be used as screen positions.
constexpr std::uint32_t TouchSampleIsCalibratedFlag = 0x04;
// Compared with the down flag this gives the edges: 0x02 without 0x08 is the pen landing, 0x08
// without 0x02 is it lifting.
constexpr std::uint32_t TouchSamplePreviousDownFlag = 0x08;
constexpr std::uint32_t TouchSampleIgnore = 0x10;

// Calibrated samples are in quarter pixels of the screen.
using TouchPanelCallback = TouchBool (*)(std::uint32_t flags, std::int32_t x, std::int32_t y);

using TouchPanelEnableProc = TouchBool (*)(TouchPanelCallback callback);
using TouchPanelDisableProc = void (*)();
using TouchPanelGetDeviceCapsProc = TouchBool (*)(std::int32_t index, void* output);
using TouchPanelSetModeProc = TouchBool (*)(std::int32_t index, void* input);
using TouchPanelReadCalibrationPointProc = TouchBool (*)(std::int32_t* x, std::int32_t* y);
using TouchPanelReadCalibrationAbortProc = void (*)();
using TouchPanelSetCalibrationProc = TouchBool (*)(std::int32_t count, std::int32_t* screenX,
                                                   std::int32_t* screenY,
                                                   std::int32_t* uncalibratedX,
                                                   std::int32_t* uncalibratedY);
using TouchPanelCalibrateAPointProc = void (*)(std::int32_t uncalibratedX,
                                               std::int32_t uncalibratedY,
                                               std::int32_t* calibratedX,
                                               std::int32_t* calibratedY);
using TouchPanelPowerHandlerProc = void (*)(TouchBool off);
using TouchPanelInitializeCursorProc = TouchBool (*)(void* arg);

}  // namespace plat
