// The client end of the device host's socket: connecting without ever blocking for long,
// one request line and one reply line per call, and a shared connection per process that
// follows a restarted device host. A missing device host gives an empty reply at once.
#include "devhost_link.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <ctime>
#include <unistd.h>

#include "plat/paths.h"

namespace plat::devhost {

namespace {

constexpr int kConnectTimeoutMs = 500;

bool waitReady(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        int r = poll(&p, 1, timeoutMs);
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

bool sendAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitReady(fd, POLLOUT, 2000))
            continue;
        return false;
    }
    return true;
}

// Reads up to the end of one line. The device host never speaks unasked, so nothing past the
// newline can belong to a later reply.
enum class ReadResult { line, closedEarly, failed };
ReadResult readLine(int fd, int timeoutMs, std::string& line) {
    using Clock = std::chrono::steady_clock;
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    line.clear();
    char buf[512];
    for (;;) {
        int left = -1;
        if (timeoutMs >= 0) {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (ms.count() <= 0) return ReadResult::failed;
            left = static_cast<int>(ms.count());
        }
        if (!waitReady(fd, POLLIN, left)) return ReadResult::failed;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0)
            return line.empty() && (n == 0 || errno == ECONNRESET) ? ReadResult::closedEarly
                                                                    : ReadResult::failed;
        line.append(buf, static_cast<std::size_t>(n));
        auto nl = line.find('\n');
        if (nl != std::string::npos) {
            line.resize(nl);
            return ReadResult::line;
        }
        if (line.size() > 1 << 20) return ReadResult::failed;
    }
}

ReadResult exchange(int fd, std::string_view requestLine, int timeoutMs, std::string& reply) {
    if (fd < 0) return ReadResult::failed;
    std::string out(requestLine);
    out += '\n';
    if (!sendAll(fd, out)) return ReadResult::closedEarly;
    return readLine(fd, timeoutMs, reply);
}

}  // namespace

std::string socketPath() { return plat::runtimeDir() + "/devhost.sock"; }

int connect() {
    std::string path = socketPath();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // A full backlog answers EAGAIN; anything else (no socket, nobody listening) is final.
        bool pending = errno == EINPROGRESS || errno == EAGAIN;
        int err = 0;
        socklen_t len = sizeof err;
        if (!pending || !waitReady(fd, POLLOUT, kConnectTimeoutMs) ||
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

std::string request(int fd, std::string_view line, int timeoutMs) {
    std::string reply;
    if (exchange(fd, line, timeoutMs, reply) != ReadResult::line) return {};
    return reply;
}

namespace {

int shared = -1;
std::uint64_t connections = 0;

// A new shared connection starts with what the process held at the host before.
bool openShared() {
    shared = connect();
    if (shared < 0) return false;
    ++connections;
    if (holdsAnything()) restoreHeld(shared);
    return shared >= 0;
}

void closeShared() {
    ::close(shared);
    shared = -1;
}

// The host never speaks unasked: between calls, a readable connection is one it closed.
bool sharedWasClosed() {
    char byte;
    ssize_t n = ::recv(shared, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
}

int watch = -1;
int watchId = -1;
std::string watchedDir;

// Reads the watch's events: any of them may mean a host came, which serviceLink then tries.
void drainWatch() {
    alignas(inotify_event) char buf[4096];
    for (;;) {
        ssize_t n = ::read(watch, buf, sizeof buf);
        if (n <= 0) return;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            if (e->mask & IN_IGNORED) watchId = -1;  // the folder went; watched again below
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

}  // namespace

std::recursive_mutex& linkMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

std::string call(std::string_view line) {
    std::lock_guard guard(linkMutex());
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (shared < 0 && !openShared()) return {};
        std::string reply;
        ReadResult r = exchange(shared, line, 2000, reply);
        if (r == ReadResult::line) return reply;
        closeShared();
        // Only a connection that died before answering (the host restarted) is worth a retry;
        // a request that timed out may have been carried out.
        if (r != ReadResult::closedEarly) return {};
    }
    return {};
}

int sharedFd(std::uint64_t& connectionCount) {
    std::lock_guard guard(linkMutex());
    connectionCount = connections;
    return shared;
}

int watchFd() {
    std::lock_guard guard(linkMutex());
    if (watch < 0) watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The folder follows the device root and display, which a process may change.
    std::string dir = plat::runtimeDir();
    if (watch >= 0 && (watchId < 0 || dir != watchedDir)) {
        if (watchId >= 0) inotify_rm_watch(watch, watchId);
        watchId = dir.empty() ? -1
                              : inotify_add_watch(watch, dir.c_str(),
                                                  IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
        watchedDir = dir;
    }
    return watch;
}

void serviceLink() {
    std::lock_guard guard(linkMutex());
    if (watch >= 0) {
        drainWatch();
        watchFd();
    }
    if (shared >= 0 && sharedWasClosed()) closeShared();
    if (shared < 0 && holdsAnything()) openShared();
}

std::int64_t monotonicMicros() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

}  // namespace plat::devhost
