// touchfeed: feeds touch samples from standard input to simtouch, the device host's simulated
// touch driver, and returns once every sample was delivered.
//
// Input: one sample a line, "FLAGS X Y [PAUSE_MS]" (decimal or 0x hex; X, Y in quarter pixels;
// PAUSE_MS waited before the sample). Blank lines and '#' comments are skipped. All input is
// read and checked before anything is sent, so a malformed line sends nothing at all.
// Exit: 0 all delivered (nothing printed), 1 no simtouch listening or delivery cut short,
// 2 malformed input or bad usage.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "parse.h"
#include "plat/paths.h"

#ifndef KW_VERSION
#define KW_VERSION "unknown"
#endif

namespace {

constexpr int kExitNoSimtouch = 1;
constexpr int kExitBadInput = 2;

void printUsage(std::FILE* out) {
    std::fprintf(out,
                 "usage: touchfeed [--help] [--version] < samples\n"
                 "Sends touch samples to simtouch and waits until all are delivered.\n"
                 "One sample a line: FLAGS X Y [PAUSE_MS]  (decimal or 0x hex; X, Y in quarter\n"
                 "pixels; PAUSE_MS is waited before the sample). '#' starts a comment.\n"
                 "Flags: valid 0x01, down 0x02, calibrated 0x04, previous-down 0x08.\n"
                 "Exit status: 0 delivered, 1 no simtouch listening, 2 malformed input.\n");
}

// Reads stdin whole; counts the samples. False (after reporting) on a malformed line.
bool readSamples(std::string& text, unsigned& samples) {
    std::string line;
    unsigned number = 0;
    samples = 0;
    while (std::getline(std::cin, line)) {
        ++number;
        auto parsed = simtouch::parseSampleLine(line);
        if (parsed.kind == simtouch::LineKind::malformed) {
            std::fprintf(stderr, "touchfeed: line %u: malformed sample: %.*s\n", number,
                         static_cast<int>(std::min<std::size_t>(line.size(), 300)), line.c_str());
            return false;
        }
        if (parsed.kind == simtouch::LineKind::sample) ++samples;
        text += line;
        text += '\n';
    }
    return true;
}

int connectSimtouch(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads reply lines until "done N"; returns N, or -1 when the connection ends first.
// "error" replies are reported; hadError is set.
long awaitDone(int fd, bool& hadError) {
    std::string buffer;
    char chunk[512];
    for (;;) {
        std::size_t newline;
        while ((newline = buffer.find('\n')) != std::string::npos) {
            std::string line = buffer.substr(0, newline);
            buffer.erase(0, newline + 1);
            if (line.rfind("done ", 0) == 0) return std::strtol(line.c_str() + 5, nullptr, 10);
            if (line.rfind("error ", 0) == 0) {
                hadError = true;
                std::fprintf(stderr, "touchfeed: simtouch refused line %s\n", line.c_str() + 6);
            }
        }
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help") {
            printUsage(stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("touchfeed %s\n", KW_VERSION);
            return 0;
        }
        std::fprintf(stderr, "touchfeed: unknown argument: %s\n", argv[i]);
        printUsage(stderr);
        return kExitBadInput;
    }

    std::string text;
    unsigned samples = 0;
    if (!readSamples(text, samples)) return kExitBadInput;

    const std::string path = plat::runtimeDir() + "/" + simtouch::kSocketName;
    int fd = connectSimtouch(path);
    if (fd < 0) {
        std::fprintf(stderr,
                     "touchfeed: no simtouch is listening on %s (is the device host running "
                     "with the simtouch touch driver?)\n",
                     path.c_str());
        return kExitNoSimtouch;
    }
    bool sent = sendAll(fd, text);
    shutdown(fd, SHUT_WR);
    bool hadError = false;
    long delivered = sent ? awaitDone(fd, hadError) : -1;
    close(fd);
    if (hadError) return kExitBadInput;
    if (delivered != static_cast<long>(samples)) {
        std::fprintf(stderr, "touchfeed: simtouch stopped early: %ld of %u samples delivered\n",
                     delivered < 0 ? 0 : delivered, samples);
        return kExitNoSimtouch;
    }
    return 0;
}
