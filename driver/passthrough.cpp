// The touch panel pass-through: the ten entry points the windowing system calls, forwarded to
// the device's own touch driver (named by the registry value "DriverName" and looked for once
// per process, at the first TouchPanelEnable), and the filter callback that offers every
// sample to the recorder before passing it on unchanged.
#include <mutex>

#include "driver/shared_state.h"
#include "plat/process.h"
#include "plat/registry.h"

namespace tapshim {
namespace {

struct UnderlyingDriver {
    plat::Module module = nullptr;  // never freed
    plat::TouchPanelEnableProc enable = nullptr;
    plat::TouchPanelGetDeviceCapsProc getDeviceCaps = nullptr;
    plat::TouchPanelSetModeProc setMode = nullptr;
    plat::TouchPanelReadCalibrationPointProc readCalibrationPoint = nullptr;
    plat::TouchPanelReadCalibrationAbortProc readCalibrationAbort = nullptr;
    plat::TouchPanelSetCalibrationProc setCalibration = nullptr;
    plat::TouchPanelCalibrateAPointProc calibrateAPoint = nullptr;
    plat::TouchPanelPowerHandlerProc powerHandler = nullptr;
    plat::TouchPanelDisableProc disable = nullptr;
    plat::TouchPanelInitializeCursorProc initializeCursor = nullptr;
};

// Slots are written only inside the first TouchPanelEnable, before the underlying driver is
// enabled, and only read afterwards.
UnderlyingDriver g_driver;
std::once_flag g_lookedFor;

template <typename Proc>
void lookUp(Proc& slot, const char* name) {
    slot = reinterpret_cast<Proc>(plat::getProcAddress(g_driver.module, name));
}

std::u16string readDriverName() {
    std::u16string name;
    plat::RegKey key;
    if (plat::regCreateKey(plat::RegRoot::currentUser, u"Software\\quillWorx\\keyWarden", key)) {
        // Whatever type the value was stored with, its bytes are the name.
        plat::regGetAnyAsString(key, u"DriverName", name, 520);
        plat::regCloseKey(key);
    }
    // The registry keeps the terminator; the loader wants the text only.
    while (!name.empty() && name.back() == u'\0') name.pop_back();
    return name;
}

void lookForUnderlyingDriver() {
    std::u16string name = readDriverName();
    if (name.empty()) return;
    g_driver.module = plat::loadLibrary(name);
    if (g_driver.module == nullptr) return;
    lookUp(g_driver.enable, "TouchPanelEnable");
    lookUp(g_driver.getDeviceCaps, "TouchPanelGetDeviceCaps");
    lookUp(g_driver.setMode, "TouchPanelSetMode");
    lookUp(g_driver.readCalibrationPoint, "TouchPanelReadCalibrationPoint");
    lookUp(g_driver.readCalibrationAbort, "TouchPanelReadCalibrationAbort");
    lookUp(g_driver.setCalibration, "TouchPanelSetCalibration");
    lookUp(g_driver.calibrateAPoint, "TouchPanelCalibrateAPoint");
    lookUp(g_driver.powerHandler, "TouchPanelPowerHandler");
    lookUp(g_driver.disable, "TouchPanelDisable");
    lookUp(g_driver.initializeCursor, "TouchPanelInitializeCursor");
}

plat::TouchBool filterCallback(std::uint32_t flags, std::int32_t x, std::int32_t y) {
    recordSample(flags, x, y);
    plat::TouchPanelCallback system = driverState().systemCallback.load(std::memory_order_acquire);
    return system != nullptr ? system(flags, x, y) : 0;
}

}  // namespace

DriverState& driverState() {
    static DriverState state;
    return state;
}

}  // namespace tapshim

using namespace tapshim;

#define TAPSHIM_EXPORT extern "C" __attribute__((visibility("default")))

TAPSHIM_EXPORT plat::TouchBool TouchPanelEnable(plat::TouchPanelCallback callback) {
    driverState().systemCallback.store(callback, std::memory_order_release);
    std::call_once(g_lookedFor, lookForUnderlyingDriver);
    // The recorder's block is opened here so that the sample path never has to.
    sharedState();
    // Playback feeds the system callback itself and needs no touch panel: a desktop, or a
    // phone whose panel is not routed through us, still plays macros and taps.
    startPlaybackThread();
    if (g_driver.enable == nullptr) {
        writeTapShimLog("no touch driver below (DriverName): macros play, nothing is recorded");
        return 1;
    }
    return g_driver.enable(filterCallback);
}

// Whether a touch driver lies below, whose samples a recording takes: the settings program
// asks before it arms a recording. Looked up afresh and let go again, so the caller's process
// keeps no driver loaded.
TAPSHIM_EXPORT std::int32_t hasTouchDriver() {
    std::u16string name = readDriverName();
    if (name.empty()) return 0;
    plat::Module module = plat::loadLibrary(name);
    if (module == nullptr) return 0;
    bool found = plat::getProcAddress(module, "TouchPanelEnable") != nullptr;
    plat::freeLibrary(module);
    return found ? 1 : 0;
}

TAPSHIM_EXPORT void TouchPanelDisable() {
    if (g_driver.disable != nullptr) g_driver.disable();
}

TAPSHIM_EXPORT plat::TouchBool TouchPanelGetDeviceCaps(std::int32_t index, void* output) {
    return g_driver.getDeviceCaps != nullptr ? g_driver.getDeviceCaps(index, output) : 0;
}

TAPSHIM_EXPORT plat::TouchBool TouchPanelSetMode(std::int32_t index, void* input) {
    return g_driver.setMode != nullptr ? g_driver.setMode(index, input) : 0;
}

TAPSHIM_EXPORT plat::TouchBool TouchPanelReadCalibrationPoint(std::int32_t* x, std::int32_t* y) {
    return g_driver.readCalibrationPoint != nullptr ? g_driver.readCalibrationPoint(x, y) : 0;
}

TAPSHIM_EXPORT void TouchPanelReadCalibrationAbort() {
    if (g_driver.readCalibrationAbort != nullptr) g_driver.readCalibrationAbort();
}

TAPSHIM_EXPORT plat::TouchBool TouchPanelSetCalibration(std::int32_t count,
                                                         std::int32_t* screenX,
                                                         std::int32_t* screenY,
                                                         std::int32_t* uncalibratedX,
                                                         std::int32_t* uncalibratedY) {
    if (g_driver.setCalibration == nullptr) return 0;
    return g_driver.setCalibration(count, screenX, screenY, uncalibratedX, uncalibratedY);
}

TAPSHIM_EXPORT void TouchPanelCalibrateAPoint(std::int32_t uncalibratedX,
                                              std::int32_t uncalibratedY,
                                              std::int32_t* calibratedX,
                                              std::int32_t* calibratedY) {
    if (g_driver.calibrateAPoint != nullptr)
        g_driver.calibrateAPoint(uncalibratedX, uncalibratedY, calibratedX, calibratedY);
}

TAPSHIM_EXPORT void TouchPanelPowerHandler(plat::TouchBool off) {
    if (g_driver.powerHandler != nullptr) g_driver.powerHandler(off);
}

TAPSHIM_EXPORT plat::TouchBool TouchPanelInitializeCursor(void* arg) {
    return g_driver.initializeCursor != nullptr ? g_driver.initializeCursor(arg) : 0;
}
