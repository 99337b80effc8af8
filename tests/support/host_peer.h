// A program's connection to the device host spoken by hand, as any program of the user may:
// lines sent whole or in pieces, replies and MSG lines read back, and what the host makes
// of a peer that misbehaves (a closed connection, its resident memory).
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <ctime>

#include "plat/paths.h"

namespace kwtest {

struct HostPeer {
    int fd = -1;
    std::string in;  // read, not yet a whole line

    // Connects to the device host of this display and device root; fd is -1 when refused.
    HostPeer() {
        std::string path = plat::runtimeDir() + "/devhost.sock";
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (path.size() >= sizeof addr.sun_path) return;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        // Never waits: a host that takes no connections leaves its backlog full (EAGAIN).
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) close();
    }
    HostPeer(const HostPeer&) = delete;
    HostPeer& operator=(const HostPeer&) = delete;
    ~HostPeer() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    // Sends every byte, waiting up to ms for room; false when the host closed or never read.
    bool send(std::string_view bytes, int ms = 5000) {
        if (fd < 0) return false;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!bytes.empty()) {
            ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
            if (std::chrono::steady_clock::now() >= end) return false;
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 50);
        }
        return true;
    }
    // The next whole line within ms (without its end); empty on timeout or a closed link.
    std::string line(int ms = 5000) {
        if (fd < 0) return {};
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (auto nl = in.find('\n'); nl != std::string::npos) {
                std::string l = in.substr(0, nl);
                in.erase(0, nl + 1);
                return l;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            end - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0) return {};
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buf[65536];
            ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) return {};
            in.append(buf, static_cast<std::size_t>(n));
        }
    }
    // A request and its reply, MSG lines on the way left aside.
    std::string ask(const std::string& request, int ms = 5000) {
        if (!send(request + "\n", ms)) return {};
        for (;;) {
            std::string l = line(ms);
            if (l.rfind("MSG ", 0) != 0) return l;
        }
    }
    // True once the host has closed the connection (everything it sent before is read).
    bool closedByHost(int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buf[65536];
            ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
        }
        return false;
    }
};

// The process behind the device host's socket, as the kernel tells it.
// Monotonic microseconds, the clock the host tells a hot key's age in.
inline long long monotonicMicros() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

inline pid_t hostPid() {
    HostPeer p;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (p.fd < 0 || getsockopt(p.fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
    return cred.pid;
}

// Resident memory of a process in KiB (VmRSS), -1 when it is gone.
inline long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string l; std::getline(status, l);)
        if (l.rfind("VmRSS:", 0) == 0) return std::stol(l.substr(6));
    return -1;
}

// Whether a process has ended (a zombie nobody reaped counts as ended).
inline bool processGone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

// CPU time a process has used, in ms.
inline long cpuMs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    unsigned long utime = 0, stime = 0;
    // Fields after the command: state is the 3rd field; utime and stime the 14th and 15th.
    if (std::sscanf(text.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
                    &utime, &stime) != 2)
        return -1;
    return static_cast<long>((utime + stime) * 1000 / sysconf(_SC_CLK_TCK));
}

}  // namespace kwtest
