// What the latency benchmarks share: waiting for the device host and for a helper's output
// line, the median and p90 of many rounds in microseconds, the evdev button's round, and
// their table.
#pragma once
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "plat/sync.h"
#include "support/evdev.h"
#include "support/process.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// Waits for the next line of the child's output that starts with prefix (kept in found).
inline bool awaitLine(kwtest::Child& child, std::string& pending, const std::string& prefix, int ms,
                      std::string* found = nullptr) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (line.rfind(prefix, 0) != 0) continue;
            if (found != nullptr) *found = std::move(line);
            return true;
        }
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        pollfd p{child.stdoutFd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) return false;
        char buf[512];
        ssize_t n = read(child.stdoutFd, buf, sizeof buf);
        if (n <= 0) return false;
        pending.append(buf, static_cast<std::size_t>(n));
    }
}

struct Figures {
    double median = 0, p90 = 0;
    int lost = 0;
};

// Runs once() rounds times; once returns microseconds, or a negative value when lost.
template <typename Fn>
Figures measure(int rounds, Fn once) {
    std::vector<double> us;
    Figures f;
    for (int i = 0; i < rounds; ++i) {
        double t = once();
        if (t < 0)
            ++f.lost;
        else
            us.push_back(t);
    }
    if (us.empty()) return f;
    std::sort(us.begin(), us.end());
    f.median = us[us.size() / 2];
    f.p90 = us[us.size() * 9 / 10];
    return f;
}

inline double since(Clock::time_point t0) {
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// Waits until the device host of this display and device root accepts handles.
inline bool waitForDevhost(int ms = 10000) {
    return kwtest::waitFor(
        [] {
            plat::Event e = plat::createEvent(u"bench", true, false);
            bool ok = plat::isValid(e);
            plat::closeEvent(e);
            return ok;
        },
        ms);
}

// An evdev button's press record (KEY_MACRO1) written into buttons until the holder
// (kwhotkeyhost) prints its WM_HOTKEY line; the release follows each round.
inline Figures measureEvdevHotKey(int rounds, kwtest::EvdevPipe& buttons, kwtest::Child& holder,
                                  std::string& pending) {
    return measure(rounds, [&] {
        auto t0 = Clock::now();
        if (!kwtest::writeKey(buttons, KEY_MACRO1, true)) return -1.0;
        bool got = awaitLine(holder, pending, "hotkey", 2000);
        double t = since(t0);
        kwtest::writeKey(buttons, KEY_MACRO1, false);
        return got ? t : -1.0;
    });
}

// Prints the figures as a table with a header line.
inline void printTable(const std::vector<std::pair<const char*, Figures>>& rows) {
    std::printf("%-44s %10s %10s %6s\n", "path (microseconds)", "median", "p90", "lost");
    for (const auto& [name, f] : rows)
        std::printf("%-44s %10.1f %10.1f %6d\n", name, f.median, f.p90, f.lost);
}

}  // namespace bench
