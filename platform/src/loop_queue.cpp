// The message loop's queue and timers (loop_queue.h).
#include "loop_queue.h"

#include <algorithm>

#include "plat/messages.h"

namespace plat {

// A timer is identified by window and id together. Arming one that exists replaces its period and
// starts a full period from now, dropping the time already run.
std::uint32_t armTimer(TimerTable& table, Window window, std::uint32_t id,
                       std::uint32_t elapseMs, LoopClock::time_point now) {
    // The counter is raised before use, so the first id given out is 0x7F01. A window's timer may
    // keep id 0.
    if (window == kNoWindow && id == 0) id = ++table.nextThreadTimerId;
    auto period = std::chrono::milliseconds(std::max<std::uint32_t>(elapseMs, 10));
    auto timer = std::find_if(table.timers.begin(), table.timers.end(),
                              [&](const Timer& t) { return t.window == window && t.id == id; });
    // The iterator is taken from insert because growing the vector invalidates the old one.
    if (timer == table.timers.end())
        timer = table.timers.insert(table.timers.end(), {window, id, period, {}});
    timer->period = period;
    timer->due = now + period;
    return id;
}

bool disarmTimer(TimerTable& table, Window window, std::uint32_t id) {
    return std::erase_if(table.timers, [&](const Timer& t) {
               return t.window == window && t.id == id;
           }) > 0;
}

void dropWindowTimers(TimerTable& table, Window window) {
    std::erase_if(table.timers, [&](const Timer& t) { return t.window == window; });
}

bool takeDueTimer(TimerTable& table, Message& msg, LoopClock::time_point now) {
    // The pointer into the vector stays valid because nothing is added or erased before it is last
    // used.
    Timer* first = nullptr;
    for (Timer& t : table.timers)
        if (t.due <= now && (!first || t.due < first->due)) first = &t;
    if (!first) return false;
    msg = {first->window, WM_TIMER, first->id, 0};
    // Re-armed on the timer's own schedule so periods do not drift.
    first->due += first->period;
    // With a period of 100 ms and due at 1000, a call at 1030 sets the next tick to 1100. A call
    // at 1250 finds 1100 already past and sets 1350, so the schedule starts afresh from now.
    if (first->due <= now) first->due = now + first->period;
    return true;
}

int msToNextTimer(const TimerTable& table, LoopClock::time_point now) {
    if (table.timers.empty()) return -1;
    auto first = std::min_element(table.timers.begin(), table.timers.end(),
                                  [](const Timer& a, const Timer& b) { return a.due < b.due; });
    // Rounded up, so 0.4 ms left gives 1: rounding down would end a wait before the timer is due.
    // An overdue timer gives a negative value, raised to 0.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(first->due - now).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

bool takeQueued(LoopQueue& queue, Message& msg, LoopClock::time_point now) {
    if (!queue.messages.empty()) {
        msg = queue.messages.front();
        queue.messages.pop_front();
        return true;
    }
    // The request stays pending while messages are queued, and is cleared as it is handed out so
    // that it comes once.
    if (queue.quitPosted) {
        queue.quitPosted = false;
        msg = {kNoWindow, WM_QUIT, static_cast<WParam>(queue.quitCode), 0};
        return true;
    }
    return takeDueTimer(queue.timers, msg, now);
}

// A pending quit request belongs to no window and stays.
void forgetQueuedWindow(LoopQueue& queue, Window window) {
    dropWindowTimers(queue.timers, window);
    std::erase_if(queue.messages, [&](const Message& m) { return m.window == window; });
}

}  // namespace plat
