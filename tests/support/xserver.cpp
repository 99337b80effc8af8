/*
 * Starts Xvfb on a display number that the server picks and reports through a pipe as a line of
 * text. The parent reads that line before it sets DISPLAY, which programs started afterwards
 * inherit. sharedXServer keeps one such server for the process.
 */
#include "support/xserver.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace kwtest {

XServer startXServer(int width, int height) {
    XServer server;
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return server;
    }
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::string fd = std::to_string(fds[1]);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", "+extension", "XTEST", "+extension", "RANDR",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's copy of the write end closed, read reports the end of the pipe as soon as
    // Xvfb exits, instead of poll waiting out its 20 seconds.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 20000) > 0) {
        char c;
        ssize_t n = read(fds[0], &c, 1);
        if (n <= 0 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        ADD_FAILURE() << "Xvfb did not start";
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return server;
    }
    server.pid = pid;
    // The line "99" becomes the display ":99".
    server.display = ":" + number;
    setenv("DISPLAY", server.display.c_str(), 1);
    // Run from a Wayland desktop, WAYLAND_DISPLAY would choose the Wayland session for the
    // programs; a test on its X server means X11 unless it says otherwise.
    setenv("KW_SESSION", "x11", 0);
    return server;
}

void stopXServer(XServer& server) { endProcess(server.pid); }

namespace {
XServer shared;
void stopShared() { stopXServer(shared); }
}  // namespace

const XServer& sharedXServer() {
    // A failed start leaves pid at -1, so the next call tries again.
    if (shared.pid < 0) {
        shared = startXServer();
        std::atexit(stopShared);
    }
    return shared;
}

}  // namespace kwtest
