// Registry speed: one DWORD read or write per operation, on a registry in a fresh device
// root. Goals: a read within about 20 µs, a write within about 200 µs. Figures are printed,
// never asserted.
#include <benchmark/benchmark.h>

#include <string>

#include "plat/registry.h"
#include "support/device_root.h"

namespace {

struct BenchRegistry {
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    plat::RegKey key;
    BenchRegistry() {
        plat::regCreateKey(plat::RegRoot::currentUser, u"Software\\quillWorx\\keyWarden", key);
        plat::regSetDword(key, u"delay", 700);
    }
    ~BenchRegistry() { kwtest::removeDeviceRoot(root); }
};

void regQueryValueDword(benchmark::State& state) {
    BenchRegistry reg;
    std::uint32_t value = 0;
    for (auto _ : state) {
        std::uint32_t size = sizeof value;
        plat::RegType type;
        bool ok = plat::regQueryValue(reg.key, u"delay", &type, &value, &size);
        benchmark::DoNotOptimize(ok);
    }
    if (value != 700) state.SkipWithError("the value was not read");
}
BENCHMARK(regQueryValueDword);

void regSetValueDword(benchmark::State& state) {
    BenchRegistry reg;
    std::uint32_t value = 0;
    bool ok = true;
    for (auto _ : state) {
        ++value;
        ok = plat::regSetValue(reg.key, u"delay", plat::RegType::dword, &value, sizeof value) && ok;
    }
    if (!ok) state.SkipWithError("a write failed");
}
BENCHMARK(regSetValueDword);

}  // namespace

BENCHMARK_MAIN();
