// Filling the Buttons page's four lists as the page does when it opens: the application list
// and the three action combo boxes from a Start Menu of 500 shortcuts in 20 folders, 200 of
// them with a profile (fillProgramLists), then the action names (fillActionNames). Goal: 100 ms
// or less. Also the Macros dialog's shortcut list from a kwShortcuts.txt of 500 names
// (fillShortcutList). Figures are printed, never asserted.
#include <QApplication>
#include <QComboBox>
#include <QListWidget>

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plat/process.h"
#include "settings/action_choices.h"
#include "settings/program_lists.h"
#include "shared/settings.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 20;
constexpr int kShortcuts = 500;
constexpr int kProfiles = 200;

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// One device root, made once and kept between runs: the Start Menu tree, profiles for 200 of
// its names spread over the folders, and the shortcut file.
std::string makeDevice() {
    fs::path root = fs::temp_directory_path() / "kwbench-lists";
    fs::path startMenu = root / "Windows" / "Start Menu";
    fs::path data = root / "My Documents" / "keyWarden";
    if (!fs::exists(root / "done")) {
        fs::remove_all(root);
        fs::create_directories(data);
        for (int i = 0; i < kShortcuts; ++i) {
            fs::path folder = startMenu / ("Folder " + std::to_string(i % kFolders));
            fs::create_directories(folder);
            std::string target = "/usr/bin/app" + std::to_string(i);
            writeFile(folder / ("Program " + std::to_string(i) + ".lnk"),
                      std::to_string(target.size()) + "#" + target);
        }
        // Profile files are named with blanks made "_".
        for (int i = 0; i < kProfiles; ++i) {
            int shortcut = i * kShortcuts / kProfiles;
            std::string image = "0" + std::string(31, '\0') + "\xA7\xA7" "appCls\xA7/usr/bin/app" +
                                std::to_string(shortcut) + "\xA7" "App";
            writeFile(data / ("Program_" + std::to_string(shortcut) + ".cfg"), image);
        }
        std::string shortcuts;
        for (int i = 0; i < kShortcuts; ++i)
            shortcuts += "Sequence " + std::to_string(i) + "\xA7" "^c{Enter}\r\n";
        writeFile(data / "kwShortcuts.txt", shortcuts);
        writeFile(root / "done", "");
    }
    return root.string();
}

std::vector<double> fillTimesMs;

void BM_fillFourLists(benchmark::State& state) {
    std::u16string startMenu = plat::getSpecialFolderPath(plat::CSIDL_STARTMENU);
    QComboBox apps, pressBox, doubleClickBox, holdBox;
    for (QComboBox* box : {&pressBox, &doubleClickBox, &holdBox}) box->setEditable(true);
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        kw::fillProgramLists(startMenu, &apps, &pressBox, &doubleClickBox, &holdBox, true);
        for (QComboBox* box : {&pressBox, &doubleClickBox, &holdBox}) kw::fillActionNames(box);
        fillTimesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    // "*<Default>", "Today Screen" and every shortcut; an empty entry, every shortcut and the
    // 35 action names.
    if (apps.count() != kShortcuts + 2 || pressBox.count() != kShortcuts + 36)
        state.SkipWithError("the lists were not filled whole");
    else if (apps.findText(QStringLiteral("*Program 0")) < 0)
        state.SkipWithError("a profile's application is not marked");
}
BENCHMARK(BM_fillFourLists)->Unit(benchmark::kMillisecond);

void BM_fillShortcutList(benchmark::State& state) {
    QListWidget list;
    for (auto _ : state) kw::fillShortcutList(&list, true);
    if (list.count() != kShortcuts) state.SkipWithError("the shortcut list was not filled whole");
}
BENCHMARK(BM_fillShortcutList)->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // The lists need widgets, not a screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("KW_DEVICE_ROOT", makeDevice().c_str(), 1);
    QApplication app(argc, argv);
    kw::resolveFolders();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!fillTimesMs.empty())
        std::printf("BENCH|fill the four lists (ms)|%.2f|-|<= 100\n", median(fillTimesMs));
    return 0;
}
