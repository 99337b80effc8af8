// The Start Menu mirror with 1,000 desktop entries: the first mirror into an empty Start Menu
// (what a device host's first start does), a start again with nothing changed, and one entry
// changed (a new Name: one shortcut written, one removed, the manifest twice). Goals: 200 ms
// and 20 ms. Figures are printed, never asserted.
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
    return 0;
}
