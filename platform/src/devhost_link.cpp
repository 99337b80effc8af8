// The client end of the device host's socket: connecting without ever blocking for long,
// one request line and one reply line per call, and a shared connection per process that
// follows a restarted device host. A missing device host gives an empty reply at once. On a
// connection that reads messages, MSG and KEY lines may come before a reply and after it:
// the messages are kept for the message loop, the key states for GetAsyncKeyState, and what
// was read past a reply stays for the next read.
#include "devhost_link.h"

#include <atomic>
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
#include <map>
#include <unistd.h>

#include "number_text.h"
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

using Clock = std::chrono::steady_clock;

// The longest line taken: far more than any reply or message.
constexpr std::size_t kMaxLine = 1 << 20;

// Who to wake when a request read messages ahead of its reply: the connection's descriptor
// no longer announces them then.
std::atomic<void (*)()> messagesWake{nullptr};

// What the host writes unasked on a connection that reads messages.
struct Unasked {
    std::deque<Message> arrived;          // messages, until the loop takes them
    std::map<std::uint32_t, bool> keys;   // watched keys: down as last told
};

// "KEY <vk> DOWN|UP".
bool parseKeyLine(std::string_view line, std::uint32_t& vk, bool& down) {
    if (line.substr(0, 4) != "KEY ") return false;
    std::string_view rest = line.substr(4);
    std::size_t space = rest.find(' ');
    if (space == std::string_view::npos || !parseNumber(rest.substr(0, space), vk)) return false;
    std::string_view state = rest.substr(space + 1);
    down = state == "DOWN";
    return down || state == "UP";
}

// Takes an unasked line (when the connection has them); false for any other line. True in
// messageTaken when it was a message.
bool takeUnasked(std::string_view line, Unasked* unasked, bool& messageTaken) {
    if (!unasked) return false;
    Message msg;
    if (parseMessageLine(line, msg)) {
        unasked->arrived.push_back(msg);
        messageTaken = true;
        return true;
    }
    std::uint32_t vk = 0;
    bool down = false;
    if (!parseKeyLine(line, vk, down)) return false;
    unasked->keys[vk] = down;
    return true;
}

void wakeForMessages() {
    if (auto wake = messagesWake.load()) wake();
}

// Reads up to the end of one line; in holds what was read past it.
enum class ReadResult { line, closedEarly, failed };
ReadResult readLine(int fd, std::string& in, Clock::time_point end, bool forever,
                    std::string& line) {
    char buf[512];
    for (;;) {
        auto nl = in.find('\n');
        if (nl != std::string::npos) {
            line = in.substr(0, nl);
            in.erase(0, nl + 1);
            return ReadResult::line;
        }
        if (in.size() > kMaxLine) return ReadResult::failed;
        int left = -1;
        if (!forever) {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (ms.count() <= 0) return ReadResult::failed;
            left = static_cast<int>(ms.count());
        }
        if (!waitReady(fd, POLLIN, left)) return ReadResult::failed;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0)
            return in.empty() && (n == 0 || errno == ECONNRESET) ? ReadResult::closedEarly
                                                                  : ReadResult::failed;
        in.append(buf, static_cast<std::size_t>(n));
    }
}

// The reply is the first line that is nothing the host writes unasked.
ReadResult exchange(int fd, std::string& in, Unasked* unasked, std::string_view requestLine,
                    int timeoutMs, std::string& reply) {
    if (fd < 0) return ReadResult::failed;
    std::string out(requestLine);
    out += '\n';
    if (!sendAll(fd, out)) return ReadResult::closedEarly;
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool tookMessages = false;
    ReadResult r;
    while ((r = readLine(fd, in, end, timeoutMs < 0, reply)) == ReadResult::line &&
           takeUnasked(reply, unasked, tookMessages)) {
    }
    if (tookMessages) wakeForMessages();
    return r;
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

bool readAvailable(int fd, std::string& in) {
    char buf[4096];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            in.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

std::string request(int fd, std::string_view line, int timeoutMs) {
    std::string in, reply;
    if (exchange(fd, in, nullptr, line, timeoutMs, reply) != ReadResult::line) return {};
    return reply;
}

namespace {

// The process's shared connection; all of it guarded by linkMutex.
struct Shared {
    int fd = -1;
    std::uint64_t connections = 0;
    std::string in;               // read past the last whole line
    Unasked unasked;
    bool readsMessages = false;   // the loop reads them: each new connection says so
    bool keysUnwatchable = false;  // this connection's host cannot tell key changes
};

Shared& shared() {
    static Shared* s = new Shared;  // used until the process ends
    return *s;
}

void closeShared() {
    Shared& s = shared();
    ::close(s.fd);
    s.fd = -1;
    s.in.clear();
    // A new connection watches its keys anew.
    s.unasked.keys.clear();
    s.keysUnwatchable = false;
}

// A new shared connection starts with what the process held at the host before.
bool openShared() {
    Shared& s = shared();
    s.fd = connect();
    if (s.fd < 0) return false;
    ++s.connections;
    // An older host answers ERR: its hot keys keep coming through X.
    if (s.readsMessages && callOnce("MESSAGES").empty()) {
        closeShared();
        return false;
    }
    if (holdsAnything()) restoreHeld();
    // The loop watches the connection it knew: it must look again, or what comes on this one
    // would wake nobody.
    if (s.readsMessages) wakeForMessages();
    return s.fd >= 0;
}

// Between calls the host writes only messages and key changes: they are taken, and anything
// else has no meaning. False when the host closed the connection.
bool drainShared(bool& messageTaken) {
    Shared& s = shared();
    bool open = readAvailable(s.fd, s.in);
    for (auto nl = s.in.find('\n'); nl != std::string::npos; nl = s.in.find('\n')) {
        takeUnasked(std::string_view(s.in).substr(0, nl), &s.unasked, messageTaken);
        s.in.erase(0, nl + 1);
    }
    return open && s.in.size() <= kMaxLine;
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

std::string callOnce(std::string_view line) {
    std::lock_guard guard(linkMutex());
    Shared& s = shared();
    std::string reply;
    if (exchange(s.fd, s.in, &s.unasked, line, 2000, reply) != ReadResult::line) return {};
    return reply;
}

std::string call(std::string_view line) {
    std::lock_guard guard(linkMutex());
    Shared& s = shared();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (s.fd < 0 && !openShared()) return {};
        std::string reply;
        ReadResult r = exchange(s.fd, s.in, &s.unasked, line, 2000, reply);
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
    connectionCount = shared().connections;
    return shared().fd;
}

void readMessages(void (*wake)()) {
    std::lock_guard guard(linkMutex());
    messagesWake = wake;
    Shared& s = shared();
    if (s.readsMessages) return;
    s.readsMessages = true;
    if (s.fd >= 0 && callOnce("MESSAGES").empty()) closeShared();
}

void takeMessages(std::deque<Message>& queue) {
    std::lock_guard guard(linkMutex());
    Shared& s = shared();
    queue.insert(queue.end(), s.unasked.arrived.begin(), s.unasked.arrived.end());
    s.unasked.arrived.clear();
}

std::optional<bool> watchedKeyDown(std::uint32_t vk) {
    std::lock_guard guard(linkMutex());
    Shared& s = shared();
    if (!s.readsMessages || s.fd < 0) return std::nullopt;
    bool messageTaken = false;
    bool open = drainShared(messageTaken);
    if (messageTaken) wakeForMessages();
    if (!open) {
        closeShared();
        return std::nullopt;
    }
    if (auto known = s.unasked.keys.find(vk); known != s.unasked.keys.end()) return known->second;
    if (s.keysUnwatchable) return std::nullopt;
    std::string reply = callOnce("KEYWATCH " + std::to_string(vk));
    if (reply == "DOWN" || reply == "UP") return s.unasked.keys[vk] = reply == "DOWN";
    // An older host (ERR), or one that cannot tell changes (FAIL): asked every time.
    if (!reply.empty()) s.keysUnwatchable = true;
    return std::nullopt;
}

bool parseMessageLine(std::string_view line, Message& msg) {
    if (line.substr(0, 4) != "MSG ") return false;
    std::string_view rest = line.substr(4);
    std::uint32_t values[4] = {};
    for (int i = 0; i < 4; ++i) {
        std::size_t end = i < 3 ? rest.find(' ') : rest.size();
        if (end == std::string_view::npos || !parseNumber(rest.substr(0, end), values[i]))
            return false;
        rest = i < 3 ? rest.substr(end + 1) : std::string_view();
    }
    msg = {values[0], values[1], values[2], values[3]};
    return true;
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

void serviceLink(bool folderChanged) {
    std::lock_guard guard(linkMutex());
    if (folderChanged && watch >= 0) {
        drainWatch();
        watchFd();
    }
    Shared& s = shared();
    bool messageTaken = false;  // the loop that called looks for them next
    if (s.fd >= 0 && !drainShared(messageTaken)) closeShared();
    if (s.fd < 0 && holdsAnything()) openShared();
}

std::int64_t monotonicMicros() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

}  // namespace plat::devhost
