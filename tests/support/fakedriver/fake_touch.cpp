// A stand-in for the device's own touch driver, used by the tests of the touch filter: it
// exports every touch panel entry point except TouchPanelInitializeCursor, counts the calls
// and remembers their first argument, and lets a test deliver samples to the callback it was
// enabled with (as the real driver's sample thread would).
#include <atomic>
#include <cstdint>

#include "plat/touch.h"

namespace {

std::atomic<plat::TouchPanelCallback> g_callback{nullptr};
// Indices: 0 Enable, 1 Disable, 2 GetDeviceCaps, 3 SetMode, 4 ReadCalibrationPoint,
// 5 ReadCalibrationAbort, 6 SetCalibration, 7 CalibrateAPoint, 8 PowerHandler.
std::atomic<int> g_calls[9];
std::atomic<std::int64_t> g_lastArgument[9];

void note(int index, std::int64_t argument) {
    g_calls[index]++;
    g_lastArgument[index] = argument;
}

}  // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT plat::TouchBool TouchPanelEnable(plat::TouchPanelCallback callback) {
    note(0, 0);
    g_callback = callback;
    return 7;  // a distinctive result, so that a test sees it passed back
}
FAKE_EXPORT void TouchPanelDisable() { note(1, 0); }
FAKE_EXPORT plat::TouchBool TouchPanelGetDeviceCaps(std::int32_t index, void*) {
    note(2, index);
    return 1;
}
FAKE_EXPORT plat::TouchBool TouchPanelSetMode(std::int32_t index, void*) {
    note(3, index);
    return 1;
}
FAKE_EXPORT plat::TouchBool TouchPanelReadCalibrationPoint(std::int32_t* x, std::int32_t*) {
    note(4, x != nullptr ? *x : -1);
    return 1;
}
FAKE_EXPORT void TouchPanelReadCalibrationAbort() { note(5, 0); }
FAKE_EXPORT plat::TouchBool TouchPanelSetCalibration(std::int32_t count, std::int32_t*,
                                                     std::int32_t*, std::int32_t*,
                                                     std::int32_t*) {
    note(6, count);
    return 1;
}
FAKE_EXPORT void TouchPanelCalibrateAPoint(std::int32_t x, std::int32_t, std::int32_t*,
                                           std::int32_t*) {
    note(7, x);
}
FAKE_EXPORT void TouchPanelPowerHandler(plat::TouchBool off) { note(8, off); }

// Test controls.
FAKE_EXPORT plat::TouchBool fakeTouchDeliver(std::uint32_t flags, std::int32_t x, std::int32_t y) {
    plat::TouchPanelCallback callback = g_callback;
    return callback != nullptr ? callback(flags, x, y) : -1;
}
FAKE_EXPORT int fakeTouchCalls(int index) { return g_calls[index]; }
FAKE_EXPORT std::int64_t fakeTouchLastArgument(int index) { return g_lastArgument[index]; }
