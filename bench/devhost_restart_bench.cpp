// Device-host restart on a private Xvfb: the device host is killed hard while keyRouter runs,
// a new one is started, and the time from that start until keyRouter holds all its keys at
// the new host again is measured (the host's list of registrations, asked over its socket
// every 10 ms). Prints median and worst of the rounds.
#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plat/paths.h"
#include "plat/window.h"
#include "support/device_root.h"
#include "support/process.h"
#include "support/xserver.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 10;
constexpr std::size_t kRouterKeys = 12;

// The host's "HOTKEYS" answer on a connection of our own; empty while no host answers.
std::string askHotKeys() {
    std::string path = plat::runtimeDir() + "/devhost.sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return {};
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        send(fd, "HOTKEYS\n", 8, MSG_NOSIGNAL) == 8) {
        char buf[4096];
        pollfd p{fd, POLLIN, 0};
        while (reply.find('\n') == std::string::npos && poll(&p, 1, 1000) > 0) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            reply.append(buf, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return reply;
}

std::size_t keysOf(plat::Window window) {
    std::stringstream entries(askHotKeys());
    std::string entry;
    std::size_t count = 0;
    entries.ignore(3);  // "OK "
    while (std::getline(entries, entry, ','))
        if (std::strtoul(entry.c_str(), nullptr, 10) == window) ++count;
    return count;
}

}  // namespace

int main() {
    kwtest::XServer x = kwtest::startXServer();
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    kwtest::Child devhost = kwtest::spawn(kwtest::binPath("devhost"), {});
    kwtest::Child router = kwtest::spawn(kwtest::binPath("keyRouter"), {});
    plat::Window window = plat::kNoWindow;
    kwtest::waitFor([&] { return (window = plat::findWindow(u"keyROUTERCls", u"keyWarden")) != 0; },
                    15000);
    if (!kwtest::waitFor([&] { return keysOf(window) == kRouterKeys; }, 10000)) {
        std::printf("keyRouter did not register its keys\n");
        return 1;
    }

    std::vector<double> ms;
    for (int round = 0; round < kRounds; ++round) {
        kill(devhost.pid, SIGKILL);
        kwtest::waitExit(devhost, 5000);
        auto start = Clock::now();
        devhost = kwtest::spawn(kwtest::binPath("devhost"), {});
        bool back = kwtest::waitFor([&] { return keysOf(window) == kRouterKeys; }, 10000);
        // waitFor polls every 10 ms; the figure is the moment it saw all keys.
        double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::printf("round %d: %s after %.1f ms\n", round, back ? "keys back" : "NOT back", took);
        ms.push_back(back ? took : 1e9);
    }
    std::sort(ms.begin(), ms.end());
    double median = ms[ms.size() / 2], worst = ms.back();
    std::printf("device-host restart until keyRouter holds its keys: median %.1f ms, worst %.1f ms\n",
                median, worst);
    std::printf("BENCH|device-host restart until the service holds its keys (ms, median / worst)|"
                "%.1f / %.1f|-|<= 1000\n",
                median, worst);
    kwtest::stop(router);
    kwtest::stop(devhost);
    kwtest::removeDeviceRoot(root);
    kwtest::stopXServer(x);
    return 0;
}
