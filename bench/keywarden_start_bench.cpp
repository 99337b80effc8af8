// Cold start of keyWarden on Xvfb, median of 10: from the process start to its main window
// being mapped (its first frame), and to the running keyRouter holding the button code that
// only the start-up's reload request makes it take. Printed, never asserted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plat/desktop.h"
#include "plat/messages.h"
#include "plat/registry.h"
#include "plat/sync.h"
#include "plat/window.h"
#include "support/device_root.h"
#include "support/process.h"
#include "support/xserver.h"

namespace {

using Clock = std::chrono::steady_clock;

// Asks a fresh kwhotkeys process for the registrations and looks for one with this window and this
// key code, whatever its id and modifiers. For example, the entry "12:1:8:193" matches window 12
// and code 0xC1.
bool serviceHolds(plat::Window service, unsigned code) {
    kwtest::Child lister = kwtest::spawn(kwtest::binPath("kwhotkeys"), {}, true);
    std::string line = kwtest::readLineContaining(lister, "OK", 5000);
    kwtest::waitExit(lister, 5000);
    // Skips "OK "; a line of three characters or fewer, such as the empty one, leaves no entries
    // and so gives false.
    std::stringstream entries(line.size() > 3 ? line.substr(3) : "");
    std::string entry;
    while (std::getline(entries, entry, ',')) {
        unsigned long w = 0, id = 0, mods = 0, vk = 0;
        if (std::sscanf(entry.c_str(), "%lu:%lu:%lu:%lu", &w, &id, &mods, &vk) == 4 && w == service && vk == code)
            return true;
    }
    return false;
}

// Takes a copy, so sorting leaves the caller's run order alone. For ten runs it returns index 5,
// the sixth smallest, with no averaging of the middle two.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int, char** argv) {
    // A value set by the caller wins. Otherwise the build folder is two levels above the program:
    // /b/bench/prog gives /b. It is set before the first child is started.
    if (!std::getenv("KW_BUILD_DIR")) {
        std::string build = std::filesystem::absolute(argv[0]).parent_path().parent_path().string();
        setenv("KW_BUILD_DIR", build.c_str(), 1);
    }
    kwtest::sharedXServer();
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    kwtest::Child devhost = kwtest::spawn(kwtest::binPath("devhost"), {});
    kwtest::waitFor([] {
        plat::Event e = plat::createEvent(u"kwbench-ping", true, false);
        bool ok = plat::isValid(e);
        plat::closeEvent(e);
        return ok;
    }, 10000);
    kwtest::Child router = kwtest::spawn(kwtest::binPath("keyRouter"), {});
    plat::Window service = plat::kNoWindow;
    kwtest::waitFor([&] { return (service = plat::findWindow(u"keyROUTERCls", u"keyWarden")) != 0; }, 15000);
    // keyRouter has to be settled on its first code before any run, or its own start would be
    // counted in the first reload.
    kwtest::waitFor([&] { return serviceHolds(service, 0xC1); }, 10000);

    std::vector<double> toFrame, toReload;
    for (int run = 0; run < 10; ++run) {
        // Alternates 0xC6 and 0xC7, so each run asks for a code the run before did not leave
        // behind. With a fixed code, serviceHolds would be true at once from the second run on.
        unsigned code = 0xC6 + static_cast<unsigned>(run % 2);
        plat::RegKey key;
        plat::regCreateKey(plat::RegRoot::currentUser, u"Software\\quillWorx\\keyWarden", key);
        plat::regSetDword(key, u"remapped", 1);
        plat::regSetDword(key, u"button1", code);
        // name[6] is the digit, so button2 to button5 get 0xC2 to 0xC5 and never clash with the
        // code of button1.
        for (const char16_t* name : {u"button2", u"button3", u"button4", u"button5"})
            plat::regSetDword(key, name, 0xC2 + static_cast<unsigned>(name[6] - u'2'));
        plat::regCloseKey(key);

        auto start = Clock::now();
        kwtest::Child warden = kwtest::spawn(kwtest::binPath("keyWarden"), {});
        plat::Window main = plat::kNoWindow;
        // Finding the window is not enough, as it can exist before it is shown; WS_VISIBLE is the
        // sign awaited.
        kwtest::waitFor([&] {
            main = plat::findWindow(u"keyWARDENCls", u"keyWarden");
            return main != 0 && (plat::getWindowLong(main, plat::GWL_STYLE) & plat::WS_VISIBLE);
        }, 15000);
        toFrame.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // Checked only after the window wait has ended, so the reload figure is never below the
        // first-frame one, even if the reload came earlier. It also includes the run time of the
        // kwhotkeys process that sees the new code.
        kwtest::waitFor([&] { return serviceHolds(service, code); }, 15000);
        toReload.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // Ends this instance so that the next run starts a new process and findWindow cannot meet
        // the old window; keyRouter keeps running through all ten runs.
        kwtest::stop(warden);
    }
    std::printf("keyWarden cold start, median of 10: first frame (window mapped) %.1f ms, "
                "service reload %.1f ms (goal <= 400 ms)\n",
                median(toFrame), median(toReload));
    // Machine-readable lines for scripts/bench: figure|this project|floor or peer|goal.
    std::printf("BENCH|cold start to the first frame (ms, median of 10)|%.1f|-|<= 400\n",
                median(toFrame));
    std::printf("BENCH|cold start to the service's reload (ms, median of 10)|%.1f|-|<= 400\n",
                median(toReload));
    kwtest::stop(router);
    kwtest::stop(devhost);
    kwtest::removeDeviceRoot(root);
    return 0;
}
