// evdevtouch: the touch panel driver for a real touchscreen. The device node is named by
// HKLM\HARDWARE\DEVICEMAP\TOUCH "EvdevDevice" (for example /dev/input/event5); it is taken
// exclusively while enabled, and a thread reports its samples calibrated to the screen.
//
// The other entry points: the kernel's axis ranges already map the panel onto the screen, so
//   TouchPanelGetDeviceCaps         FALSE, output untouched: there are no capabilities to report
//   TouchPanelSetMode               TRUE, nothing to change
//   TouchPanelReadCalibrationPoint  FALSE: calibration is not done by this driver
//   TouchPanelReadCalibrationAbort  nothing
//   TouchPanelSetCalibration        TRUE, nothing to store
//   TouchPanelCalibrateAPoint       the identity: the calibrated point is the point given
//   TouchPanelPowerHandler          nothing
//   TouchPanelInitializeCursor      FALSE: there is no cursor of the driver's own
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "device.h"
#include "plat/desktop.h"
#include "plat/messages.h"
#include "plat/paths.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "plat/touch.h"

#define EVDEVTOUCH_EXPORT extern "C" __attribute__((visibility("default")))

using plat::TouchBool;

namespace {

struct DriverState {
    std::mutex mutex;  // enable/disable
    std::atomic<plat::TouchPanelCallback> callback{nullptr};
    std::thread thread;
    int deviceFd = -1;
    int stopFd = -1;
};

DriverState& driver() {
    // Never destroyed: the unload hook may still need it after static destructors ran.
    static DriverState& d = *new DriverState;
    return d;
}

// The device node from the registry, as a host path; empty when not configured.
std::string devicePathFromRegistry() {
    std::u16string name;
    plat::RegKey key;
    if (!plat::regOpenKey(plat::RegRoot::localMachine, u"HARDWARE\\DEVICEMAP\\TOUCH", key))
        return {};
    bool found = plat::regGetString(key, u"EvdevDevice", name, plat::kMaxPath * 2);
    plat::regCloseKey(key);
    while (!name.empty() && name.back() == u'\0') name.pop_back();
    if (!found || name.empty()) return {};
    return plat::hostPath(name).value_or(std::string());
}

void sampleLoop(int fd, int stopFd, evdevtouch::TranslatorConfig config) {
    evdevtouch::EventReader reader;
    reader.translator.config = config;
    std::vector<evdevtouch::Sample> samples;
    for (;;) {
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {fd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents) return;
        samples.clear();
        if (evdevtouch::readEvents(fd, reader, samples) == evdevtouch::ReadResult::ended) {
            std::fprintf(stderr, "evdevtouch: the touchscreen is gone; no more samples\n");
            return;
        }
        if (reader.translator.needsResync) evdevtouch::resyncFromDevice(fd, reader.translator);
        for (const auto& s : samples) {
            if (auto cb = driver().callback.load()) cb(s.flags, s.x, s.y);
        }
    }
}

bool startDriver(plat::TouchPanelCallback callback) {
    DriverState& d = driver();
    std::lock_guard lock(d.mutex);
    d.callback.store(callback);
    if (d.thread.joinable()) return true;
    const std::string path = devicePathFromRegistry();
    if (path.empty()) {
        std::fprintf(stderr, "evdevtouch: no EvdevDevice configured\n");
        return false;
    }
    evdevtouch::TranslatorConfig config;
    std::string error;
    int fd = evdevtouch::openTouchDevice(path, config, error);
    if (fd < 0) {
        std::fprintf(stderr, "evdevtouch: %s\n", error.c_str());
        return false;
    }
    config.screenWidth = plat::getSystemMetrics(plat::SM_CXSCREEN);
    config.screenHeight = plat::getSystemMetrics(plat::SM_CYSCREEN);
    d.stopFd = eventfd(0, EFD_CLOEXEC);
    if (d.stopFd < 0) {
        close(fd);
        return false;
    }
    d.deviceFd = fd;
    d.thread = std::thread(sampleLoop, fd, d.stopFd, config);
    return true;
}

void stopDriver() {
    DriverState& d = driver();
    std::lock_guard lock(d.mutex);
    d.callback.store(nullptr);
    if (!d.thread.joinable()) return;
    std::uint64_t one = 1;
    if (write(d.stopFd, &one, sizeof one) < 0) { /* an eventfd this fresh cannot be full */ }
    bool fromSampleThread = d.thread.get_id() == std::this_thread::get_id();
    if (fromSampleThread) {
        d.thread.detach();  // disabled from inside a callback: the loop ends by itself
        return;             // and its descriptors stay open for it
    }
    d.thread.join();
    close(d.deviceFd);  // also releases the grab
    close(d.stopFd);
    d.deviceFd = d.stopFd = -1;
}

}  // namespace

EVDEVTOUCH_EXPORT TouchBool TouchPanelEnable(plat::TouchPanelCallback callback) {
    if (callback == nullptr) return 0;
    return startDriver(callback) ? 1 : 0;
}

EVDEVTOUCH_EXPORT void TouchPanelDisable() { stopDriver(); }

EVDEVTOUCH_EXPORT TouchBool TouchPanelGetDeviceCaps(std::int32_t, void*) { return 0; }

EVDEVTOUCH_EXPORT TouchBool TouchPanelSetMode(std::int32_t, void*) { return 1; }

EVDEVTOUCH_EXPORT TouchBool TouchPanelReadCalibrationPoint(std::int32_t*, std::int32_t*) {
    return 0;
}

EVDEVTOUCH_EXPORT void TouchPanelReadCalibrationAbort() {}

EVDEVTOUCH_EXPORT TouchBool TouchPanelSetCalibration(std::int32_t, std::int32_t*,
                                                     std::int32_t*, std::int32_t*,
                                                     std::int32_t*) {
    return 1;
}

EVDEVTOUCH_EXPORT void TouchPanelCalibrateAPoint(std::int32_t uncalibratedX,
                                                 std::int32_t uncalibratedY,
                                                 std::int32_t* calibratedX,
                                                 std::int32_t* calibratedY) {
    if (calibratedX) *calibratedX = uncalibratedX;
    if (calibratedY) *calibratedY = uncalibratedY;
}

EVDEVTOUCH_EXPORT void TouchPanelPowerHandler(TouchBool) {}

EVDEVTOUCH_EXPORT TouchBool TouchPanelInitializeCursor(void*) { return 0; }

// The sample thread must not outlive the code it runs when the library is unloaded.
__attribute__((destructor)) static void stopOnUnload() { stopDriver(); }
