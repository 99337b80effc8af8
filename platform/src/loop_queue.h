// Internal: what a process's message loop hands out — posted messages, the quit request and
// timers (setTimer/killTimer) turned into WM_TIMER when due. Pure bookkeeping over a given
// clock reading, shared by the session backends.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "plat/types.h"

namespace plat {

using LoopClock = std::chrono::steady_clock;

struct Timer {
    Window window = kNoWindow;
    std::uint32_t id = 0;
    std::chrono::milliseconds period{0};
    LoopClock::time_point due;
};

struct TimerTable {
    std::vector<Timer> timers;
    std::uint32_t nextThreadTimerId = 0x7F00;
};

// Sets or resets a timer; a thread timer (no window) with id 0 gets an id of its own. Returns
// the id. A period below 10 ms is taken as 10 ms, as on the handheld.
std::uint32_t armTimer(TimerTable& table, Window window, std::uint32_t id,
                       std::uint32_t elapseMs, LoopClock::time_point now);
bool disarmTimer(TimerTable& table, Window window, std::uint32_t id);
void dropWindowTimers(TimerTable& table, Window window);
// The earliest due timer as WM_TIMER, re-armed on its own schedule; ticks missed while the
// program was busy are skipped, not made up. False when none is due.
bool takeDueTimer(TimerTable& table, Message& msg, LoopClock::time_point now);
// Milliseconds until the next timer is due (0 when one is), -1 without timers.
int msToNextTimer(const TimerTable& table, LoopClock::time_point now);

struct LoopQueue {
    std::deque<Message> messages;
    bool quitPosted = false;
    int quitCode = 0;
    TimerTable timers;
};

// The next message in the loop's order: queued messages first, then the quit request (once),
// then a due timer. False when there is none.
bool takeQueued(LoopQueue& queue, Message& msg, LoopClock::time_point now);
// Drops what a window that went leaves: its timers and its queued messages.
void forgetQueuedWindow(LoopQueue& queue, Window window);

}  // namespace plat
