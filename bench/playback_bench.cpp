// Playback timing fidelity: a macro of 200 samples (press and release in turn, 10 ms apart)
// played three times through macroplay into a probe window on a private X server, with the
// error of each gap (median, p90, max), the largest errors and where they fell, and the total
// duration against nominal. After each of those runs the floor: the same XTest requests sent
// by this program itself at the same deadlines, from a thread with the player's priority,
// straight to the probe, so that what the X server and the machine's scheduler cost stands
// beside what the player adds. The same 200 button events are played side by side with an
// xdotool chain (and xmacroplay when installed). Prints figures only.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "driver/macro_file.h"
#include "latency.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "support/device_root.h"
#include "support/process.h"
#include "support/xserver.h"

namespace {

constexpr int kSamples = 200;
constexpr double kPauseMs = 10.0;
constexpr int kRuns = 3;

// The probe's button times of one run, read once the run is over: a reader woken by every
// line would take a processor between the X server's events and add its delay to the figures.
std::vector<long long> collectButtonTimes(kwtest::Child& probe, int count) {
    std::vector<long long> times;
    std::string pending, line;
    while (static_cast<int>(times.size()) < count &&
           bench::awaitLine(probe, pending, "button ", 5000, &line)) {
        std::size_t t = line.rfind("t=");
        if (t != std::string::npos) times.push_back(std::stoll(line.substr(t + 2)));
    }
    return times;
}

struct Fidelity {
    bool measured = false;
    double median = 0, p90 = 0, max = 0, totalOffPercent = 0;
};

// Signed gap errors in ms: positive when a gap came out longer than its pause.
std::vector<double> gapErrors(const std::vector<long long>& times) {
    std::vector<double> errors;
    for (std::size_t i = 1; i < times.size(); ++i)
        errors.push_back((times[i] - times[i - 1]) / 1000.0 - kPauseMs);
    return errors;
}

Fidelity fidelityOf(const std::vector<long long>& times) {
    std::vector<double> errors = gapErrors(times);
    for (double& e : errors) e = std::abs(e);
    std::sort(errors.begin(), errors.end());
    double total = (times.back() - times.front()) / 1000.0;
    double nominal = (times.size() - 1) * kPauseMs;
    return {true, errors[errors.size() / 2], errors[errors.size() * 9 / 10], errors.back(),
            100.0 * (total - nominal) / nominal};
}

Fidelity report(const char* who, const std::vector<long long>& times) {
    if (times.size() < 2) {
        std::printf("%-12s  no events received\n", who);
        return {};
    }
    Fidelity f = fidelityOf(times);
    std::printf("%-12s  events %3zu  gap error median %.3f ms  p90 %.3f ms  max %.3f ms  "
                "total %.1f ms (%+.2f %%)\n",
                who, times.size(), f.median, f.p90, f.max,
                (times.back() - times.front()) / 1000.0, f.totalOffPercent);
    return f;
}

// Where the tail lies: the largest errors with their gap's number and sign. A long gap
// followed by a short one of the same size is one event that came late and the next on time:
// the player's wake-up, or the X server or probe not getting the processor. The total tells
// them apart: a player late beyond its slack moves its schedule and lengthens the total,
// a late receiver does not. The first gaps hold what only the first record pays.
void tail(const std::vector<long long>& times) {
    std::vector<double> errors = gapErrors(times);
    std::vector<std::size_t> order(errors.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return std::abs(errors[a]) > std::abs(errors[b]); });
    std::printf("              largest gap errors (gap: ms):");
    for (std::size_t k = 0; k < std::min<std::size_t>(5, order.size()); ++k)
        std::printf("  %zu: %+.3f", order[k] + 1, errors[order[k]]);
    std::printf("\n");
}

struct Figure {
    const char* name;
    double Fidelity::*value;
    const char* goal;
};
const Figure kFigures[] = {{"gap error median", &Fidelity::median, "<= 0.05"},
                           {"gap error p90", &Fidelity::p90, "<= 0.2"},
                           {"gap error max", &Fidelity::max, "<= 0.5"}};

std::string text(const Fidelity& f, double v) {
    char out[32] = "-";
    if (f.measured) std::snprintf(out, sizeof out, "%.3f", v);
    return out;
}

double medianOf(const std::vector<Fidelity>& runs, double Fidelity::*value, bool& any) {
    std::vector<double> values;
    for (const Fidelity& r : runs)
        if (r.measured) values.push_back(r.*value);
    std::sort(values.begin(), values.end());
    any = !values.empty();
    return any ? values[values.size() / 2] : 0;
}

std::string eachMax(const std::vector<Fidelity>& runs) {
    std::string each;
    for (const Fidelity& r : runs) each += (each.empty() ? "" : " / ") + text(r, r.max);
    return each;
}

// Machine-readable lines for scripts/bench (figure|this project|peer|goal), one set per peer:
// the median of the runs on either side, and each run's maximum.
void benchLines(const std::vector<Fidelity>& runs, const char* peerName,
                const std::vector<Fidelity>& peerRuns) {
    for (const Figure& fig : kFigures) {
        bool any = false, peerAny = false;
        double ours = medianOf(runs, fig.value, any);
        double peer = medianOf(peerRuns, fig.value, peerAny);
        std::printf("BENCH|%s, 200 samples at 10 ms, median of %zu runs, beside %s (ms)|%s|%s|%s\n",
                    fig.name, runs.size(), peerName, text(Fidelity{any}, ours).c_str(),
                    text(Fidelity{peerAny}, peer).c_str(), fig.goal);
    }
    std::printf("BENCH|gap error max of each run, beside %s (ms)|%s|%s|<= 0.5\n", peerName,
                eachMax(runs).c_str(), eachMax(peerRuns).c_str());
}

// The floor of one run: button 1 pressed and released in turn at the player's deadlines, each
// with the pointer motion the touch host sends before it, on a connection of this program,
// from a thread that asks for the player's priority and timer slack.
void sendFloor(const std::string& display) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (dpy == nullptr) return;
    int eventBase, errorBase, major, minor;
    if (XTestQueryExtension(dpy, &eventBase, &errorBase, &major, &minor)) {
        plat::setThreadTimeCritical(true);
        std::uint64_t due = plat::queryPerformanceCounter();
        for (int i = 0; i < kSamples; ++i) {
            if (i > 0) plat::sleepUntil(due += static_cast<std::uint64_t>(kPauseMs * 1000));
            XTestFakeMotionEvent(dpy, DefaultScreen(dpy), 100, 100, CurrentTime);
            XTestFakeButtonEvent(dpy, 1, i % 2 == 0 ? True : False, CurrentTime);
            XFlush(dpy);
        }
        plat::setThreadTimeCritical(false);
    }
    XCloseDisplay(dpy);
}

bool onPath(const char* tool) {
    std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

int runShell(const std::string& command) {
    kwtest::Child c = kwtest::spawn("/bin/sh", {"-c", command});
    return kwtest::waitExit(c, 60000);
}

}  // namespace

int main() {
    kwtest::XServer x = kwtest::startXServer(240, 320);
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    kwtest::makeFolders(root.path + "/My Documents/keyWarden");
    plat::RegKey key;
    plat::regCreateKey(plat::RegRoot::localMachine, u"HARDWARE\\DEVICEMAP\\TOUCH", key);
    plat::regSetString(key, u"DriverName", u"tapShim.dll");
    plat::regCloseKey(key);
    plat::regCreateKey(plat::RegRoot::currentUser, u"Software\\quillWorx\\keyWarden", key);
    plat::regSetString(key, u"DriverName", u"simtouch.dll");
    plat::regCloseKey(key);

    kwtest::Child devhost = kwtest::spawn(kwtest::binPath("devhost"), {});
    std::string feed = root.path + "/feed.txt";
    kwtest::writeHostFile(feed, "0 0 0\n");
    bool up = kwtest::waitFor(
        [&] { return runShell("'" + kwtest::binPath("touchfeed") + "' <'" + feed + "'") == 0; },
        15000);
    if (!up) {
        std::printf("device host with simtouch did not come up\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    kwtest::Child probe = kwtest::spawn(kwtest::binPath("kwprobe"), {}, true);
    kwtest::readLineContaining(probe, "ready", 5000);

    std::string macro;
    for (int i = 0; i < kSamples; ++i) {
        auto r = tapshim::encodeSample({i % 2 == 0 ? 3u : 1u, 400, 400, 10});
        macro.append(r.begin(), r.end());
    }
    kwtest::writeHostFile(root.path + "/My Documents/keyWarden/bench.mac", macro);
    // Three runs, so that a machine's noise can be told from a fault of the player.
    std::vector<Fidelity> ours, floor;
    for (int run = 0; run < kRuns; ++run) {
        kwtest::Child play = kwtest::spawn(kwtest::binPath("macroplay"),
                                           {"\\My Documents\\keyWarden\\bench.mac"});
        kwtest::waitExit(play, 10000);
        // macroplay returns at once; the playback goes on in the device host.
        std::this_thread::sleep_for(std::chrono::milliseconds(
            static_cast<int>(kSamples * kPauseMs) + 500));
        std::vector<long long> times = collectButtonTimes(probe, kSamples);
        ours.push_back(report(("tapShim #" + std::to_string(run + 1)).c_str(), times));
        if (times.size() >= 2) tail(times);

        std::thread(sendFloor, x.display).join();
        times = collectButtonTimes(probe, kSamples);
        floor.push_back(report(("floor #" + std::to_string(run + 1)).c_str(), times));
        if (times.size() >= 2) tail(times);
    }
    Fidelity viaXdotool, viaXmacroplay;

    if (onPath("xdotool")) {
        std::string chain = "xdotool mousemove 100 100";
        for (int i = 0; i < kSamples; ++i)
            chain += std::string(i % 2 == 0 ? " mousedown 1" : " mouseup 1") + " sleep 0.01";
        runShell(chain);
        viaXdotool = report("xdotool", collectButtonTimes(probe, kSamples));
    } else {
        std::printf("xdotool       not installed\n");
    }
    if (onPath("xmacroplay")) {
        std::string script = root.path + "/bench.xmacro";
        // xmacroplay's "Delay" counts whole seconds; its -d pause (ms) follows every event.
        std::string text = "MotionNotify 100 100\n";
        for (int i = 0; i < kSamples; ++i)
            text += i % 2 == 0 ? "ButtonPress 1\n" : "ButtonRelease 1\n";
        kwtest::writeHostFile(script, text);
        runShell("xmacroplay -d 10 " + x.display + " <'" + script + "'");
        viaXmacroplay = report("xmacroplay", collectButtonTimes(probe, kSamples));
    } else {
        std::printf("xmacroplay    not installed\n");
    }

    benchLines(ours, "the floor (XTest from the benchmark)", floor);
    benchLines(ours, "xdotool", {viaXdotool});
    benchLines(ours, "xmacroplay", {viaXmacroplay});

    kwtest::stop(probe);
    kwtest::stop(devhost);
    kwtest::removeDeviceRoot(root);
    kwtest::stopXServer(x);
    return 0;
}
