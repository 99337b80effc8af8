// simtouch: a touch panel driver without hardware. Its samples come from a socket that
// touchfeed (or any client of the same user) writes sample lines to; see server.h.
//
// The other entry points have nothing to drive. Samples are already calibrated (quarter
// pixels of the screen), so:
//   TouchPanelGetDeviceCaps         FALSE, output untouched: there are no capabilities to report
//   TouchPanelSetMode               TRUE, nothing to change
//   TouchPanelReadCalibrationPoint  FALSE: there is no calibration to take part in
//   TouchPanelReadCalibrationAbort  nothing
//   TouchPanelSetCalibration        TRUE, nothing to store
//   TouchPanelCalibrateAPoint       the identity: the calibrated point is the point given
//   TouchPanelPowerHandler          nothing
//   TouchPanelInitializeCursor      FALSE: there is no cursor of the driver's own
#include <cstdint>

#include "plat/touch.h"
#include "server.h"

#define SIMTOUCH_EXPORT extern "C" __attribute__((visibility("default")))

using plat::TouchBool;

SIMTOUCH_EXPORT TouchBool TouchPanelEnable(plat::TouchPanelCallback callback) {
    if (callback == nullptr) return 0;
    return simtouch::startServer(callback) ? 1 : 0;
}

SIMTOUCH_EXPORT void TouchPanelDisable() { simtouch::stopServer(); }

SIMTOUCH_EXPORT TouchBool TouchPanelGetDeviceCaps(std::int32_t, void*) { return 0; }

SIMTOUCH_EXPORT TouchBool TouchPanelSetMode(std::int32_t, void*) { return 1; }

SIMTOUCH_EXPORT TouchBool TouchPanelReadCalibrationPoint(std::int32_t*, std::int32_t*) {
    return 0;
}

SIMTOUCH_EXPORT void TouchPanelReadCalibrationAbort() {}

SIMTOUCH_EXPORT TouchBool TouchPanelSetCalibration(std::int32_t, std::int32_t*, std::int32_t*,
                                                   std::int32_t*, std::int32_t*) {
    return 1;
}

SIMTOUCH_EXPORT void TouchPanelCalibrateAPoint(std::int32_t uncalibratedX,
                                               std::int32_t uncalibratedY,
                                               std::int32_t* calibratedX,
                                               std::int32_t* calibratedY) {
    if (calibratedX) *calibratedX = uncalibratedX;
    if (calibratedY) *calibratedY = uncalibratedY;
}

SIMTOUCH_EXPORT void TouchPanelPowerHandler(TouchBool) {}

SIMTOUCH_EXPORT TouchBool TouchPanelInitializeCursor(void*) { return 0; }

// The serving thread must not outlive the code it runs when the library is unloaded.
__attribute__((destructor)) static void stopOnUnload() { simtouch::stopServer(); }
