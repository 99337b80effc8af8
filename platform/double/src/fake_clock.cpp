// The test double's virtual clock: sleep advances it at once, getTickCount reads it, and the
// local time is a fixed day plus the virtual time.
#include "fake_state.h"
#include "plat/process.h"

namespace plat {

using fake::detail::record;
using fake::detail::state;

void sleep(std::uint32_t ms) {
    record("sleep", {ms});
    state().nowMs += ms;
}

std::uint32_t getTickCount() { return state().nowMs; }

std::uint64_t queryPerformanceCounter() {
    return std::uint64_t{state().nowMs} * 1000u + state().nowExtraUs;
}

void sleepUntil(std::uint64_t counter) {
    record("sleepUntil", {static_cast<std::int64_t>(counter)});
    if (counter <= queryPerformanceCounter()) return;
    state().nowMs = static_cast<std::uint32_t>(counter / 1000u);
    state().nowExtraUs = static_cast<std::uint32_t>(counter % 1000u);
}

bool setThreadTimeCritical(bool on) {
    record("setThreadTimeCritical", {on ? 1 : 0});
    return on;
}

bool setThreadIdle() {
    record("setThreadIdle", {});
    return true;
}

LocalTime getLocalTime() {
    std::uint32_t ms = state().nowMs;
    std::uint32_t seconds = ms / 1000;
    return LocalTime{2024, 5, 17, static_cast<int>(12 + seconds / 3600 % 12),
                     static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60),
                     static_cast<int>(ms % 1000)};
}

}  // namespace plat
