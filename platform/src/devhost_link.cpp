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
#include <sys/socket.h>
#include <sys/un.h>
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

std::string call(std::string_view line) {
    static std::mutex mutex;
    static int shared = -1;
    std::lock_guard<std::mutex> guard(mutex);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (shared < 0) shared = connect();
        if (shared < 0) return {};
        std::string reply;
        ReadResult r = exchange(shared, line, 2000, reply);
        if (r == ReadResult::line) return reply;
        ::close(shared);
        shared = -1;
        // Only a connection that died before answering (the host restarted) is worth a retry;
        // a request that timed out may have been carried out.
        if (r != ReadResult::closedEarly) return {};
    }
    return {};
}

}  // namespace plat::devhost
