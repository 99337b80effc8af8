// The descriptors a message loop sleeps on (loop_wake.h).
#include "loop_wake.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace plat {

// The tag is what epoll_wait hands back in data.u32 to tell the descriptors apart.
void watchForWake(int epoll, int fd, std::uint32_t tag, std::uint32_t events) {
    if (fd < 0) return;
    epoll_event ev{};
    ev.events = events;
    ev.data.u32 = tag;
    // A descriptor already watched gets the new tag and events instead.
    if (epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev) != 0 && errno == EEXIST)
        epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &ev);
}

void signalWake(int eventFd) {
    if (eventFd < 0) return;
    // An eventfd takes writes of eight bytes and adds the value to its counter.
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(eventFd, &one, sizeof one);
}

// Reading an ordinary eventfd resets its counter, so several signals collapse into one wake.
void clearWakes(int eventFd) {
    std::uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(eventFd, &count, sizeof count);
}

namespace {

volatile std::sig_atomic_t sessionEnded = 0;
std::atomic<int> sessionEndWake{-1};

// Runs as a signal handler. The flag is set before the wake, so a loop that wakes finds it.
void onSessionEnd(int) {
    sessionEnded = 1;
    signalWake(sessionEndWake.load());
}

void endOnSignal(int signal) {
    struct sigaction current {};
    // Only the default action is replaced; a handler already set, or an ignored signal, is left
    // alone.
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction sa {};
    sa.sa_handler = onSessionEnd;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(signal, &sa, nullptr);
}

}  // namespace

void quitOnSessionEnd(int eventFd) {
    static std::atomic<bool> installed{false};
    if (eventFd < 0 || installed.exchange(true)) return;
    // Stored before the handlers go in, so that even an immediate signal has a descriptor to wake.
    sessionEndWake = eventFd;
    endOnSignal(SIGTERM);
    endOnSignal(SIGHUP);
}

bool takeSessionEnd() {
    if (!sessionEnded) return false;
    sessionEnded = 0;
    return true;
}

}  // namespace plat
