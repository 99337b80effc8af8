// Profile benchmarks: rebuilding the profile table over 10 to 10,000 application profiles
// (time per call and per profile; goal about 20 us per profile, growing linearly), and loading
// one profile and reading its 30 assignments (goal about 30 us). Figures are printed only.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "shared/profile.h"
#include "shared/profile_table.h"
#include "shared/settings.h"

namespace {

namespace fs = std::filesystem;

// One device root per table size, filled once: profiles with 30 short assignments and an
// identity, as keyWarden writes them.
std::string deviceRootWith(int profiles) {
    fs::path root = fs::temp_directory_path() / ("kwbench-profiles-" + std::to_string(profiles));
    fs::path folder = root / "My Documents" / "keyWarden";
    if (!fs::exists(folder / "done")) {
        fs::create_directories(folder);
        for (int i = 0; i < profiles; ++i) {
            std::string image = "1";
            for (int f = 0; f < 31; ++f) image += (f % 3 == 0 ? "A1" : "") + std::string(1, '\0');
            image += "\xA7\xA7" "appCls" + std::to_string(i) + "\xA7/usr/bin/app" + std::to_string(i) +
                     "\xA7" "App " + std::to_string(i);
            std::ofstream(folder / ("App_" + std::to_string(i) + ".cfg"), std::ios::binary) << image;
        }
        std::ofstream(folder / "done") << "";
    }
    return root.string();
}

void useRoot(const std::string& root) {
    setenv("KW_DEVICE_ROOT", root.c_str(), 1);
    kw::dataDir = u"\\My Documents";
}

void BM_getAllConfig(benchmark::State& state) {
    const int profiles = static_cast<int>(state.range(0));
    useRoot(deviceRootWith(profiles));
    for (auto _ : state) {
        int count = kw::getAllConfig();
        if (count != profiles) state.SkipWithError("wrong table size");
        benchmark::DoNotOptimize(count);
    }
    state.counters["per_profile"] = benchmark::Counter(
        static_cast<double>(profiles), benchmark::Counter::kIsIterationInvariantRate |
                                           benchmark::Counter::kInvert);
    kw::releaseProfileTable();
}
BENCHMARK(BM_getAllConfig)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_loadProfileAnd30Fields(benchmark::State& state) {
    useRoot(deviceRootWith(10));
    std::size_t total = 0;
    for (auto _ : state) {
        kw::loadProfile(kw::appProfile, std::u16string(u"App_3"));
        for (int n = 0; n < 30; ++n) total += kw::getProfileField(kw::appProfile, n).size();
    }
    benchmark::DoNotOptimize(total);
    if (kw::getProfileField(kw::appProfile, 0) != "A1") state.SkipWithError("profile not loaded");
}
BENCHMARK(BM_loadProfileAnd30Fields)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
