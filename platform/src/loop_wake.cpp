// The descriptors a message loop sleeps on (loop_wake.h).
#include "loop_wake.h"

#include <unistd.h>

#include <cerrno>

namespace plat {

void watchForWake(int epoll, int fd, std::uint32_t tag, std::uint32_t events) {
    if (fd < 0) return;
    epoll_event ev{};
    ev.events = events;
    ev.data.u32 = tag;
    if (epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev) != 0 && errno == EEXIST)
        epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &ev);
}

void signalWake(int eventFd) {
    if (eventFd < 0) return;
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(eventFd, &one, sizeof one);
}

void clearWakes(int eventFd) {
    std::uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(eventFd, &count, sizeof count);
}

}  // namespace plat
