// A helper program's output lines, read without losing any that do not match, and the wait
// for a device host: shared by the tests of every session (no display server needed here).
#pragma once
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "plat/sync.h"
#include "support/process.h"

namespace kwtest {

// Lines of a child's stdout, read without losing any that do not match.
struct Lines {
    Child* child = nullptr;
    std::string partial;
    std::vector<std::string> seen;  // every complete line, in order

    // Reads whatever arrives within ms.
    void pump(int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            end - std::chrono::steady_clock::now())
                                            .count());
            if (left < 0) left = 0;
            pollfd p{child->stdoutFd, POLLIN, 0};
            if (child->stdoutFd < 0 || poll(&p, 1, left) <= 0) return;
            char buf[256];
            ssize_t n = read(child->stdoutFd, buf, sizeof buf);
            if (n <= 0) return;
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] != '\n') {
                    partial += buf[i];
                    continue;
                }
                seen.push_back(partial);
                partial.clear();
            }
        }
    }
    // The first line after `from` that starts with prefix, waiting up to ms.
    std::string await(const std::string& prefix, int ms, std::size_t* from = nullptr) {
        std::size_t start = from ? *from : 0;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            for (std::size_t i = start; i < seen.size(); ++i)
                if (seen[i].rfind(prefix, 0) == 0) {
                    if (from) *from = i + 1;
                    return seen[i];
                }
            if (std::chrono::steady_clock::now() >= end) return {};
            pump(20);
        }
    }
    std::vector<std::string> startingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& l : seen)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
};

// "KEYSYM MODS" of a probe's "key press KEYSYM MODS t=USEC" line; "(none)" for no line.
inline std::string keyPressOf(const std::string& line) {
    const std::string prefix = "key press ";
    if (line.rfind(prefix, 0) != 0) return "(none)";
    return line.substr(prefix.size(), line.find(" t=") - prefix.size());
}

// A started helper program with its output lines.
struct Helper {
    Child child;
    Lines lines;
    std::string window;  // from its "ready WINDOW" line
};

inline void startHelper(Helper& h, const std::string& name, const std::vector<std::string>& args) {
    h.child = spawn(binPath(name), args, true);
    h.lines.child = &h.child;
    std::string ready = h.lines.await("ready ", 10000);
    ASSERT_FALSE(ready.empty()) << name << " did not become ready";
    h.window = ready.substr(6);
}

// Polls until the device host of this display and device root accepts handles.
inline bool devhostAnswers(int ms) {
    return waitFor(
        [] {
            plat::Event e = plat::createEvent(u"kwtest-ping", true, false);
            bool ok = plat::isValid(e);
            plat::closeEvent(e);
            return ok;
        },
        ms);
}

}  // namespace kwtest
