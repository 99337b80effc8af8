// Cost of tapShim's filter callback per touch sample, measured through the stand-in device
// driver (one extra indirect call of its own): pass-through only, and while a recording runs
// (16 bytes into the shared buffer, a file append every 1247 samples).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "plat/process.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "plat/touch.h"
#include "support/device_root.h"
#include "support/process.h"

namespace {

using EnableProc = plat::TouchBool (*)(plat::TouchPanelCallback);
using StartProc = std::int32_t (*)(const char16_t*);
using EndProc = std::int32_t (*)(const char*);
using DeliverProc = plat::TouchBool (*)(std::uint32_t, std::int32_t, std::int32_t);

// Stands at the end of the chain as the system's callback; it does next to nothing, so the figures
// show the path to it and not its own work.
plat::TouchBool systemCallback(std::uint32_t flags, std::int32_t x, std::int32_t y) {
    benchmark::DoNotOptimize(flags + x + y);
    return 1;
}

// A null deliver is the sign that set-up failed; root is filled in first, so it can be removed
// either way.
struct Setup {
    kwtest::DeviceRoot root;
    StartProc start = nullptr;
    EndProc end = nullptr;
    DeliverProc deliver = nullptr;
};

// Built on the first call and then shared by both benchmarks and main, because the loaded
// libraries and the enabled callback belong to the whole process.
Setup& setup() {
    static Setup shared = [] {
        Setup s;
        s.root = kwtest::makeDeviceRoot();
        plat::RegKey key;
        plat::regCreateKey(plat::RegRoot::currentUser, u"Software\\quillWorx\\keyWarden", key);
        plat::regSetString(key, u"DriverName",
                           plat::fromUtf8(kwtest::libPath("libkwfaketouch.so")));
        plat::regCloseKey(key);
        plat::Module tap = plat::loadLibrary(plat::fromUtf8(kwtest::libPath("tapShim.so")));
        auto enable = reinterpret_cast<EnableProc>(plat::getProcAddress(tap, "TouchPanelEnable"));
        s.start = reinterpret_cast<StartProc>(plat::getProcAddress(tap, "startMacroRecording"));
        s.end = reinterpret_cast<EndProc>(plat::getProcAddress(tap, "endMacroRecording"));
        // Leaving early keeps deliver null, which makes both benchmarks skip with an error instead
        // of calling through it.
        if (enable == nullptr || enable(systemCallback) == 0) return s;
        // The same path as in DriverName, so fakeTouchDeliver comes from the library tapShim was
        // pointed at.
        plat::Module fake = plat::loadLibrary(plat::fromUtf8(kwtest::libPath("libkwfaketouch.so")));
        s.deliver = reinterpret_cast<DeliverProc>(plat::getProcAddress(fake, "fakeTouchDeliver"));
        return s;
    }();
    return shared;
}

void BM_FilterPassThrough(benchmark::State& state) {
    Setup& s = setup();
    if (s.deliver == nullptr) return state.SkipWithError("tapShim or kwfaketouch missing");
    std::int32_t x = 0;
    // x grows by one per call, so no two samples in a row are equal.
    for (auto _ : state) benchmark::DoNotOptimize(s.deliver(3, ++x, 100));
}
BENCHMARK(BM_FilterPassThrough);

void BM_FilterWhileRecording(benchmark::State& state) {
    Setup& s = setup();
    if (s.deliver == nullptr) return state.SkipWithError("tapShim or kwfaketouch missing");
    // Starting and ending the recording stay outside the timed loop; the appends do not: 2,000,000
    // samples fill 1603 blocks of 1247.
    s.start(u"\\bench.mac");
    std::int32_t x = 0;
    for (auto _ : state) benchmark::DoNotOptimize(s.deliver(3, ++x, 100));
    s.end(nullptr);
}
// A fixed count keeps the recorded file at 32 MB.
BENCHMARK(BM_FilterWhileRecording)->Iterations(2'000'000);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // When the command line selects no benchmark, this call itself makes the root that is then
    // removed.
    kwtest::removeDeviceRoot(setup().root);
    return 0;
}
