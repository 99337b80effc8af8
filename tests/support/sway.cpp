#include "support/sway.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/device_root.h"

namespace kwtest {

namespace {

namespace fs = std::filesystem;

int connectUnix(const std::string& path) {
    sockaddr_un addr{};
    if (path.size() >= sizeof(addr.sun_path)) return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool accepts(const std::string& path) {
    int fd = connectUnix(path);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// The socket in dir whose name starts with prefix and is not a lock file.
std::string findSocket(const std::string& dir, const std::string& prefix) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && entry.is_socket(ec)) return entry.path().string();
    }
    return {};
}

bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool readAll(int fd, void* data, size_t size, int timeoutMs) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        pollfd in{fd, POLLIN, 0};
        if (poll(&in, 1, timeoutMs) <= 0) return false;
        ssize_t n = read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// In the child: become the sway user and run sway with a clean environment.
[[noreturn]] void execSway(const passwd& user, const std::string& dir, const std::string& config,
                           const std::string& log, pid_t parent) {
    int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (logFd >= 0) {
        dup2(logFd, 2);
        dup2(logFd, 1);
    }
    // Only the log and the standard descriptors go to sway: an inherited pipe would keep a
    // reader of the test's output waiting after the test ended.
    close_range(3, ~0U, 0);
    if (setgroups(0, nullptr) != 0 || setgid(user.pw_gid) != 0 || setuid(user.pw_uid) != 0)
        _exit(126);
    // A test killed on its time limit runs no teardown: sway then ends with it. Set after
    // setuid, which clears it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(0);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::string runtime = "XDG_RUNTIME_DIR=" + dir;
    std::string home = "HOME=" + dir;
    const char* env[] = {runtime.c_str(),
                         home.c_str(),
                         "PATH=/usr/local/bin:/usr/bin:/bin",
                         "WLR_BACKENDS=headless",
                         "WLR_RENDERER=pixman",
                         "WLR_LIBINPUT_NO_DEVICES=1",
                         "WLR_HEADLESS_OUTPUTS=1",
                         nullptr};
    execle("/usr/bin/sway", "sway", "-c", config.c_str(), static_cast<char*>(nullptr), env);
    _exit(127);
}

}  // namespace

Sway startSway(int timeoutMs, bool xwayland) {
    Sway sway;
    passwd* user = getpwnam(kSwayUser);
    if (!user) {
        ADD_FAILURE() << "no user " << kSwayUser << " (scripts/setup creates it)";
        return sway;
    }
    char dirTemplate[] = "/tmp/kwsway-XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        ADD_FAILURE() << "mkdtemp failed";
        return sway;
    }
    sway.runtimeDir = dirTemplate;
    std::string config = sway.runtimeDir + "/config";
    sway.log = sway.runtimeDir + "/sway.log";
    // No Xwayland unless asked: most tests run native clients only. With it, sway starts it at
    // once and tells its display to the programs it starts: one writes it down. Without
    // borders a lone window covers the output, so its points are the screen's; the pointer
    // moved by a test must not move the focus.
    std::string xDisplayFile = sway.runtimeDir + "/xdisplay";
    writeHostFile(config, (xwayland ? "xwayland force\nexec sh -c 'printf %s \"$DISPLAY\" > " +
                                          xDisplayFile + "'\n"
                                    : std::string("xwayland disable\n")) +
                              "default_border none\nfocus_follows_mouse no\n");
    // Xwayland's socket goes where every X server's does.
    if (xwayland && mkdir("/tmp/.X11-unix", 01777) == 0) chmod("/tmp/.X11-unix", 01777);
    // The folder belongs to the sway user alone, as a session's runtime folder does.
    if (chown(sway.runtimeDir.c_str(), user->pw_uid, user->pw_gid) != 0 ||
        chown(config.c_str(), user->pw_uid, user->pw_gid) != 0) {
        ADD_FAILURE() << "cannot hand " << sway.runtimeDir << " to " << kSwayUser;
        return sway;
    }
    passwd account = *user;
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) execSway(account, sway.runtimeDir, config, sway.log, parent);
    sway.pid = pid;

    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            sway.pid = -1;
            break;
        }
        if (sway.socket.empty()) {
            std::string s = findSocket(sway.runtimeDir, "wayland-");
            if (!s.empty() && accepts(s)) sway.socket = s;
        }
        if (sway.ipcSocket.empty()) {
            std::string s = findSocket(sway.runtimeDir, "sway-ipc.");
            if (!s.empty() && accepts(s)) sway.ipcSocket = s;
        }
        if (xwayland && sway.xDisplay.empty()) {
            std::string name = readHostFile(xDisplayFile);
            if (name.size() > 1 && accepts("/tmp/.X11-unix/X" + name.substr(1))) sway.xDisplay = name;
        }
        if (!sway.socket.empty() && !sway.ipcSocket.empty() && (!xwayland || !sway.xDisplay.empty())) {
            setenv("WAYLAND_DISPLAY", sway.socket.c_str(), 1);
            return sway;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "sway did not start; its log:\n" << readHostFile(sway.log);
    stopSway(sway);
    return sway;
}

Child startBareCompositor(const std::string& folder, std::string& socket) {
    const std::string runtime = folder + "/runtime";
    makeFolders(runtime);
    chmod(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    Child bare = spawn(binPath("kwwlbare"), {}, true);
    std::string ready = readLineContaining(bare, "ready ", 10000);
    if (ready.empty()) {
        ADD_FAILURE() << "kwwlbare did not start";
        stop(bare);
        return bare;
    }
    socket = runtime + "/" + ready.substr(6);
    return bare;
}

Sway startSwaySession() {
    unsetenv("DISPLAY");
    setenv("KW_SESSION", "wayland", 1);
    return startSway();
}

void stopSway(Sway& sway) {
    endProcess(sway.pid);
    if (!sway.runtimeDir.empty()) {
        std::error_code ec;
        fs::remove_all(sway.runtimeDir, ec);
        sway.runtimeDir.clear();
    }
}

std::string swayIpc(const Sway& sway, int type, const std::string& payload) {
    int fd = connectUnix(sway.ipcSocket);
    if (fd < 0) return {};
    // i3-compatible framing: magic, payload length, message type (native byte order).
    std::string message = "i3-ipc";
    std::uint32_t header[2] = {static_cast<std::uint32_t>(payload.size()),
                               static_cast<std::uint32_t>(type)};
    message.append(reinterpret_cast<const char*>(header), sizeof(header));
    message += payload;
    std::string reply;
    char magic[6];
    std::uint32_t replyHeader[2];
    if (writeAll(fd, message.data(), message.size()) && readAll(fd, magic, 6, 5000) &&
        std::memcmp(magic, "i3-ipc", 6) == 0 &&
        readAll(fd, replyHeader, sizeof(replyHeader), 5000) && replyHeader[0] < (64u << 20)) {
        reply.resize(replyHeader[0]);
        if (!readAll(fd, reply.data(), reply.size(), 5000)) reply.clear();
    }
    close(fd);
    return reply;
}

Sway SwaySuite::sway;

void SwaySuite::SetUpTestSuite() {
    unsetenv("DISPLAY");
    sway = startSway();
}

void SwaySuite::TearDownTestSuite() { stopSway(sway); }

void SwaySuite::SetUp() {
    if (sway.pid < 0) GTEST_SKIP() << "no compositor";
}

void SwaySuite::enterSession() { setenv("SWAYSOCK", sway.ipcSocket.c_str(), 1); }

bool SwaySuite::focus(const std::string& appId) {
    std::string reply = swayCommand(sway, "[app_id=\"" + appId + "\"] focus");
    return reply.find("\"success\": true") != std::string::npos;
}

}  // namespace kwtest
