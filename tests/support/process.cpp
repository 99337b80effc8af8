/*
 * Starts built programs as child processes of a test and follows them to their end. spawn() fills
 * a Child with the pid and, on request, the read end of a stdout pipe, and the other functions
 * work on those two fields. waitExit() and endProcess() set the pid to -1 once the process is
 * reaped, so a later call on it does nothing. stop() waits through waitExit() and then closes a
 * pipe that is still open.
 */
#include "support/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kwtest {

namespace {
std::string buildDir() {
    if (const char* b = std::getenv("KW_BUILD_DIR")) return b;
    // Without the variable, the folder above the executable's own is taken: /b/bin/test gives /b.
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().string();
}
}  // namespace

std::string binPath(const std::string& name) { return buildDir() + "/bin/" + name; }
std::string libPath(const std::string& name) { return buildDir() + "/lib/" + name; }
// canonical() resolves symbolic links and throws when the file does not exist.
std::string programPath(const std::string& name) {
    return std::filesystem::canonical(binPath(name)).string();
}

Child spawn(const std::string& path, const std::vector<std::string>& args, bool captureStdout,
            const std::string& stderrFile) {
    int fds[2] = {-1, -1};
    if (captureStdout && pipe2(fds, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        // Both pipe ends close on exec, but the copy dup2 makes on descriptor 1 stays open for the
        // program.
        if (captureStdout) dup2(fds[1], 1);
        if (!stderrFile.empty()) {
            int err = open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (err < 0 || dup2(err, 2) < 0) _exit(127);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        // Reached only when execv fails; _exit skips the test's exit handlers and leaves its
        // copied stdio buffers unflushed.
        _exit(127);
    }
    Child child;
    child.pid = pid;
    if (captureStdout) {
        // While the parent held this write end, reads would never see end of file.
        close(fds[1]);
        child.stdoutFd = fds[0];
    }
    return child;
}

int waitExit(Child& child, int timeoutMs) {
    if (child.pid <= 0) return -1;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        pid_t r = waitpid(child.pid, &status, WNOHANG);
        if (r == child.pid) break;
        if (std::chrono::steady_clock::now() >= end) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, nullptr, 0);
            child.pid = -1;
            return -1;
        }
        usleep(5000);
    }
    child.pid = -1;
    if (child.stdoutFd >= 0) {
        close(child.stdoutFd);
        child.stdoutFd = -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -2;
}

void stop(Child& child) {
    if (child.pid > 0) {
        kill(child.pid, SIGTERM);
        if (waitExit(child, 2000) == -1 && child.pid > 0) kill(child.pid, SIGKILL);
    }
    if (child.stdoutFd >= 0) {
        close(child.stdoutFd);
        child.stdoutFd = -1;
    }
}

void endProcess(pid_t& pid) {
    // kill() with 0 or -1 would signal a whole group of processes.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (!waitFor([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 5000)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

bool isRunning(const Child& child) {
    return child.pid > 0 && waitpid(child.pid, nullptr, WNOHANG) == 0;
}

// Reads single bytes so that whatever follows the returned line stays in the pipe for the next
// call; lines without needle are dropped.
std::string readLineContaining(Child& child, const std::string& needle, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    while (child.stdoutFd >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) break;
        pollfd p{child.stdoutFd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char c;
        if (read(child.stdoutFd, &c, 1) != 1) break;
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line.find(needle) != std::string::npos) return line;
        line.clear();
    }
    return {};
}

}  // namespace kwtest
