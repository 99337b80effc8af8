// The serving thread of simtouch: accepts one client at a time, parses its lines, keeps the
// parsed samples in a queue with their due times and delivers them when due.
#include "server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "parse.h"
#include "plat/paths.h"
#include "plat/sync.h"

namespace simtouch {

namespace {

using Clock = std::chrono::steady_clock;

// Samples parsed ahead of delivery; reading pauses while this many wait.
constexpr std::size_t kMaxQueued = 4096;

struct ServerState {
    std::mutex mutex;  // start/stop
    std::atomic<plat::TouchPanelCallback> callback{nullptr};
    std::thread thread;
    int listenFd = -1;
    int stopFd = -1;  // eventfd, readable once stop is asked
    std::string path;
    // "simtouch.lock", held while serving: one simtouch per runtime folder, and a socket
    // whose lock is free is one a crashed simtouch left behind.
    plat::Mutex instance;
};

ServerState& server() {
    // Never destroyed: the unload hook may still need it after static destructors ran.
    static ServerState& s = *new ServerState;
    return s;
}

struct QueuedSample {
    Sample sample;
    Clock::time_point due;
};

struct Connection {
    int fd = -1;
    std::string pending;     // bytes of an unfinished line
    bool overlong = false;   // the unfinished line is already too long: drop until "\n"
    unsigned lineNumber = 0;
    bool peerClosed = false;
    bool haveDue = false;
    Clock::time_point lastDue;
    std::deque<QueuedSample> queue;
    unsigned delivered = 0;
};

bool stopRequested(int stopFd) {
    pollfd p{stopFd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

void reply(int fd, const std::string& line) {
    std::string text = line + "\n";
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = send(fd, data, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // peer gone or stalled past the send timeout: the reply is lost
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

void acceptLine(Connection& c, std::string_view line) {
    ++c.lineNumber;
    ParsedLine parsed = parseSampleLine(line);
    if (parsed.kind == LineKind::empty) return;
    if (parsed.kind == LineKind::malformed) {
        std::string shown(line.substr(0, kMaxLineLength));
        reply(c.fd, "error " + std::to_string(c.lineNumber) + " " + shown);
        return;
    }
    Clock::time_point base = c.haveDue ? c.lastDue : Clock::now();
    c.lastDue = base + std::chrono::milliseconds(parsed.sample.pauseMs);
    c.haveDue = true;
    c.queue.push_back({parsed.sample, c.lastDue});
}

void acceptBytes(Connection& c, const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        char ch = data[i];
        if (ch == '\n') {
            if (c.overlong) {
                ++c.lineNumber;
                reply(c.fd, "error " + std::to_string(c.lineNumber) + " " + c.pending);
            } else {
                acceptLine(c, c.pending);
            }
            c.pending.clear();
            c.overlong = false;
        } else if (c.pending.size() < kMaxLineLength + 1) {
            c.pending.push_back(ch);
        } else {
            c.overlong = true;
        }
    }
}

void readFrom(Connection& c) {
    char buffer[4096];
    ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        c.peerClosed = true;
        if (!c.pending.empty() || c.overlong) acceptBytes(c, "\n", 1);  // last line without "\n"
        return;
    }
    acceptBytes(c, buffer, static_cast<std::size_t>(n));
}

void deliverDue(Connection& c) {
    auto now = Clock::now();
    while (!c.queue.empty() && c.queue.front().due <= now) {
        const Sample& s = c.queue.front().sample;
        if (auto cb = server().callback.load()) {
            cb(s.flags, s.x, s.y);
            ++c.delivered;
        }
        c.queue.pop_front();
    }
}

int msUntilDue(const Connection& c) {
    if (c.queue.empty()) return -1;
    auto wait = c.queue.front().due - Clock::now();
    if (wait <= Clock::duration::zero()) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    return ms > 60000 ? 60000 : static_cast<int>(ms);
}

// Serves one client until it has closed its side and every sample is delivered, or stop.
void serveClient(int fd, int stopFd) {
    Connection c;
    c.fd = fd;
    for (;;) {
        deliverDue(c);
        if (c.peerClosed && c.queue.empty()) {
            reply(fd, "done " + std::to_string(c.delivered));
            return;
        }
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {fd, 0, 0}};
        if (!c.peerClosed && c.queue.size() < kMaxQueued) fds[1].events = POLLIN;
        int r = poll(fds, 2, msUntilDue(c));
        if (r < 0 && errno != EINTR) return;
        if (fds[0].revents) return;
        if (fds[1].revents) readFrom(c);
    }
}

bool samePeerUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == getuid();
}

void serveLoop(int listenFd, int stopFd) {
    while (!stopRequested(stopFd)) {
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {listenFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) return;
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        if (samePeerUser(fd)) {
            timeval timeout{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
            serveClient(fd, stopFd);
        }
        close(fd);
    }
}

bool fillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int openListener(const std::string& path) {
    sockaddr_un addr;
    if (!fillAddress(path, addr)) return -1;
    unlink(path.c_str());  // left by a simtouch that crashed: we hold the lock
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        chmod(path.c_str(), 0600) != 0 || listen(fd, 4) != 0) {
        std::fprintf(stderr, "simtouch: cannot listen on %s: %s\n", path.c_str(),
                     std::strerror(errno));
        close(fd);
        unlink(path.c_str());
        return -1;
    }
    return fd;
}

}  // namespace

std::string socketPath() { return plat::runtimeDir() + "/" + kSocketName; }

bool startServer(plat::TouchPanelCallback callback) {
    ServerState& s = server();
    std::lock_guard lock(s.mutex);
    s.callback.store(callback);
    if (s.thread.joinable()) return true;
    bool alreadyExists = false;
    s.instance = plat::createMutex(u"simtouch", alreadyExists);
    s.path = socketPath();
    if (alreadyExists)
        std::fprintf(stderr, "simtouch: %s is in use by another simtouch\n", s.path.c_str());
    if (!plat::isValid(s.instance) || alreadyExists) {
        plat::closeMutex(s.instance);
        return false;
    }
    s.listenFd = openListener(s.path);
    if (s.listenFd >= 0) s.stopFd = eventfd(0, EFD_CLOEXEC);
    if (s.stopFd < 0) {
        if (s.listenFd >= 0) close(s.listenFd);
        s.listenFd = -1;
        unlink(s.path.c_str());
        plat::closeMutex(s.instance);
        return false;
    }
    s.thread = std::thread(serveLoop, s.listenFd, s.stopFd);
    return true;
}

void stopServer() {
    ServerState& s = server();
    std::lock_guard lock(s.mutex);
    s.callback.store(nullptr);
    if (!s.thread.joinable()) return;
    std::uint64_t one = 1;
    if (write(s.stopFd, &one, sizeof one) < 0) { /* the eventfd cannot be full */ }
    bool fromServingThread = s.thread.get_id() == std::this_thread::get_id();
    if (fromServingThread)
        s.thread.detach();  // disabled from inside a callback: the loop ends by itself
    else
        s.thread.join();
    close(s.listenFd);
    unlink(s.path.c_str());
    s.listenFd = -1;
    plat::closeMutex(s.instance);
    // A detached loop still polls the eventfd on its way out, so it is left open for it.
    if (!fromServingThread) close(s.stopFd);
    s.stopFd = -1;
}

}  // namespace simtouch
