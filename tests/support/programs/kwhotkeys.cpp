// Prints the device host's hot-key registrations as one line:
//   OK <window>:<id>:<modifiers>:<vk>,...
// (decimal numbers), or "FAIL" when no device host answers. Exit code 0 only on an answer.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "plat/paths.h"

int main() {
    std::string path = plat::runtimeDir() + "/devhost.sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return 1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::puts("FAIL");
        return 1;
    }
    const char request[] = "HOTKEYS\n";
    if (::write(fd, request, sizeof request - 1) != static_cast<ssize_t>(sizeof request - 1)) {
        std::puts("FAIL");
        return 1;
    }
    std::string reply;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') reply += c;
    ::close(fd);
    std::puts(reply.empty() ? "FAIL" : reply.c_str());
    return reply.rfind("OK", 0) == 0 ? 0 : 1;
}
