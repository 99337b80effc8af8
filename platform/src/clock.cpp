// Time: sleeping, the millisecond tick counter and the local time. Kept apart from the process
// services so that a test build can put a virtual clock in their place.
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "plat/process.h"

namespace plat {

void sleep(std::uint32_t ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

std::uint32_t getTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);  // wraps at 2^32 like the handheld's counter
}

std::uint64_t queryPerformanceCounter() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

void sleepUntil(std::uint64_t counter) {
    timespec due{static_cast<time_t>(counter / 1000000u), static_cast<long>(counter % 1000000u) * 1000L};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
}

bool setThreadTimeCritical(bool on) {
    // A sleep ends up to the timer slack (50 us by default) after its due time; 1 ns asks
    // for none. 0 gives the thread its default back.
    prctl(PR_SET_TIMERSLACK, on ? 1UL : 0UL, 0UL, 0UL, 0UL);
    // The lowest real-time priority, round robin: above every ordinary thread, so a busy
    // machine does not delay the wake-ups, and below any real-time work of the system.
    // Refused without RLIMIT_RTPRIO or the capability; the thread then stays as it was.
    sched_param param{};
    param.sched_priority = on ? sched_get_priority_min(SCHED_RR) : 0;
    return pthread_setschedparam(pthread_self(), on ? SCHED_RR : SCHED_OTHER, &param) == 0 && on;
}

bool setThreadIdle() {
    sched_param param{};
    return pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0;
}

LocalTime getLocalTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm tm{};
    localtime_r(&now.tv_sec, &tm);
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min,         tm.tm_sec,     static_cast<int>(now.tv_nsec / 1000000)};
}

}  // namespace plat
