// Starting the project's programs from a test: found in the build tree's bin/ (or lib/),
// run with the test's environment, waited for with a time limit, stopped at the end.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

namespace kwtest {

// build/bin/<name> (KW_BUILD_DIR is set by ctest; falls back to the test program's folder).
std::string binPath(const std::string& name);
std::string libPath(const std::string& name);
// The canonical path of a built program: what /proc/PID/exe of its process names.
std::string programPath(const std::string& name);

struct Child {
    pid_t pid = -1;
    int stdoutFd = -1;  // read end of the child's stdout when captured
};

// Starts the program with arguments; stdout captured when captureStdout, stderr appended to
// stderrFile when one is named.
Child spawn(const std::string& path, const std::vector<std::string>& args,
            bool captureStdout = false, const std::string& stderrFile = {});
// Exit code, or -1 on timeout (the child is then killed), -2 when killed by a signal.
int waitExit(Child& child, int timeoutMs);
void stop(Child& child);  // SIGTERM, then SIGKILL after 2 s
void endProcess(pid_t& pid);  // SIGTERM, SIGKILL after 5 s; pid becomes -1
bool isRunning(const Child& child);

// Reads captured stdout until a line containing needle arrives or timeoutMs passes; returns
// the line (empty on timeout).
std::string readLineContaining(Child& child, const std::string& needle, int timeoutMs);

// Polls pred every 10 ms until true or timeoutMs passes.
template <typename Pred>
bool waitFor(Pred pred, int timeoutMs);

}  // namespace kwtest

#include <chrono>
#include <thread>
template <typename Pred>
bool kwtest::waitFor(Pred pred, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}
