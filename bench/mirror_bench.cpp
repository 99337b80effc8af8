// The Start Menu mirror with 1,000 desktop entries: the first mirror into an empty Start Menu
// (what a device host's first start does), a start again with nothing changed, and one entry
// changed (a new Name: one shortcut written, one removed, the manifest twice). Goals: 200 ms
// and 20 ms. Then the plan alone for 1,000 and 10,000 entries of one Name, all numbered: ten
// times the entries should cost about ten times the time. Figures are printed, never asserted.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mirror.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kEntries = 1000;

void writeEntry(const fs::path& path, const std::string& name) {
    std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=" << name
                        << "\nName[de]=" << name << " (de)\nComment=An application\n"
                        << "Exec=/bin/true --open %U\nIcon=app\nCategories=Utility;\n";
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds to plan n entries that share one Name.
double planOneName(int n) {
    std::vector<devhost::MirrorCandidate> candidates;
    for (int i = 0; i < n; ++i)
        candidates.push_back({"app" + std::to_string(i) + ".desktop", "Application", "/bin/true", {}});
    auto t0 = Clock::now();
    devhost::MirrorPlan plan = devhost::planMirror(candidates, {}, {});
    double took = ms(Clock::now() - t0);
    if (plan.shortcuts.size() != static_cast<std::size_t>(n)) std::fprintf(stderr, "planned too few\n");
    return took;
}

}  // namespace

int main() {
    fs::path base = fs::temp_directory_path() / ("kwbench-mirror-" + std::to_string(getpid()));
    fs::path apps = base / "applications";
    fs::create_directories(apps);
    for (int i = 0; i < kEntries; ++i)
        writeEntry(apps / ("app" + std::to_string(i) + ".desktop"), "Application " + std::to_string(i));

    std::vector<double> first, again, changed;
    for (int run = 0; run < 5; ++run) {
        fs::path root = base / ("device" + std::to_string(run));
        fs::create_directories(root);
        setenv("KW_DEVICE_ROOT", root.c_str(), 1);
        devhost::Mirror mirror;
        mirror.appFolders = {apps.string()};
        auto t0 = Clock::now();
        devhost::MirrorResult r = devhost::syncMirror(mirror);
        first.push_back(ms(Clock::now() - t0));
        if (r.shortcuts != kEntries) std::fprintf(stderr, "only %zu shortcuts\n", r.shortcuts);

        devhost::Mirror restarted;
        restarted.appFolders = mirror.appFolders;
        t0 = Clock::now();
        devhost::syncMirror(restarted);
        again.push_back(ms(Clock::now() - t0));

        for (int i = 0; i < 4; ++i) {
            writeEntry(apps / "app500.desktop", "Renamed " + std::to_string(run * 4 + i));
            // As the device host does: inotify names the changed file.
            std::vector<std::string> changedFiles{(apps / "app500.desktop").string()};
            t0 = Clock::now();
            r = devhost::syncMirror(restarted, &changedFiles);
            changed.push_back(ms(Clock::now() - t0));
            if (r.written != 1 || r.removed != 1) std::fprintf(stderr, "unexpected change\n");
        }
    }
    fs::remove_all(base);
    std::printf("BENCH|mirror 1,000 desktop entries, first start (ms, median of 5)|%.1f|-|<= 200\n", median(first));
    std::printf("BENCH|mirror 1,000 desktop entries, start with nothing changed (ms, median of 5)|%.1f|-|-\n",
                median(again));
    std::printf("BENCH|mirror 1,000 desktop entries, one entry changed (ms, median of 20)|%.2f|-|<= 20\n",
                median(changed));
    std::printf("BENCH|plan 1,000 entries of one Name (ms)|%.1f|-|-\n", planOneName(1000));
    std::printf("BENCH|plan 10,000 entries of one Name (ms)|%.1f|-|-\n", planOneName(10000));
    return 0;
}
