// The work of a foreground change with 1,000 application profiles in the table: the profile
// choice by program path (the match is the last entry, the worst case) and the load of its
// file into the application profile. Goal: at most 1 ms together.
#include <benchmark/benchmark.h>

#include <string>

#include "plat/text.h"
#include "shared/profile.h"
#include "shared/profile_select.h"
#include "shared/profile_table.h"
#include "shared/settings.h"
#include "support/device_root.h"

namespace {

constexpr int kProfiles = 1000;

struct Device {
    kwtest::DeviceRoot root;
    Device() {
        root = kwtest::makeDeviceRoot();
        kw::resolveFolders();
        kwtest::makeFolders(kwtest::hostFile(root, "\\My Documents\\keyWarden"));
        kw::profileTable.entries.clear();
        for (int i = 0; i < kProfiles; ++i) {
            std::u16string n = plat::toUtf16("app" + std::to_string(i));
            kw::profileTable.entries.push_back(
                {n, u"/usr/lib/apps/" + n + u"/bin/" + n, u"AppCls", n});
        }
        // The last entry's file, with every button assigned and its identity.
        std::string bytes = "0";
        for (int f = 0; f < 32; ++f) bytes += (f < 30 ? "S2" : "") + std::string(1, '\0');
        bytes += "\xA7\xA7" "AppCls\xA7/usr/lib/apps/app999/bin/app999\xA7" "app999";
        kwtest::writeHostFile(kwtest::hostFile(root, "\\My Documents\\keyWarden\\app999.cfg"),
                              bytes);
    }
    ~Device() {
        kw::releaseProfileTable();
        kwtest::removeDeviceRoot(root);
    }
};

void BM_ChooseProfile(benchmark::State& state) {
    Device device;
    for (auto _ : state) {
        auto name = kw::findProfileByModule(std::nullopt, u"/USR/lib/apps/app999/bin/APP999");
        benchmark::DoNotOptimize(name);
    }
}
BENCHMARK(BM_ChooseProfile)->Unit(benchmark::kMicrosecond);

void BM_ChooseAndLoadProfile(benchmark::State& state) {
    Device device;
    for (auto _ : state) {
        auto name = kw::findProfileByModule(std::nullopt, u"/usr/lib/apps/app999/bin/app999");
        int flags = kw::loadProfile(kw::appProfile, name);
        benchmark::DoNotOptimize(flags);
    }
    if (kw::getProfileField(kw::appProfile, 0) != "S2") state.SkipWithError("profile not loaded");
}
BENCHMARK(BM_ChooseAndLoadProfile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
