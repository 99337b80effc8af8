// The test double's windows, classes, posted messages, timers and message loop. Messages to this
// program's windows queue up for getMessage/peekMessage; every post is also kept for the test.
// With nothing queued, getMessage moves the virtual clock to the next timer; with no timer
// either it returns false as if WM_QUIT had come, so a test's loop always ends.
#include <algorithm>
#include <limits>

#include "fake_state.h"
#include "plat/messages.h"
#include "plat/window.h"

namespace plat {

using fake::detail::FakeWindow;
using fake::detail::findFake;
using fake::detail::record;
using fake::detail::state;

namespace {

// Runs windows and their messages on the virtual clock, without threads or real waiting. A window
// whose proc is set belongs to this program: posts to it enter the queue, and sends call the proc
// directly. takeMessage is the single source for getMessage, peekMessage and pumpMessages, and
// dispatchMessage hands what it returns to the proc. Timers live in a list and become messages
// only when takeMessage finds them due.
bool matches(const FakeWindow& w, std::u16string_view className) {
    return w.parent == kNoWindow && w.className == className;
}

// The timer due first, if it is due by limitMs.
fake::Timer* dueTimer(std::uint32_t limitMs) {
    fake::Timer* first = nullptr;
    // Times are compared by signed difference, so the order holds when the 32-bit clock wraps: at
    // 0xFFFFFFF0 a timer set for 0x20 ms is due at 0x10, and the difference is still 0x20 ahead.
    // Of two timers due at the same time, the one earlier in the list wins.
    for (fake::Timer& t : state().timers)
        if (static_cast<std::int32_t>(t.dueMs - limitMs) <= 0 &&
            (!first || static_cast<std::int32_t>(t.dueMs - first->dueMs) < 0))
            first = &t;
    return first;
}

Message timerMessage(fake::Timer& t) {
    // Counted from the old due time, not from now, so late reading loses no ticks: a 100 ms timer
    // due at 100 and first read at 250 fires for 100 and 200, then waits for 300. A zero period
    // moves on by 1 ms, or the timer would stay due at the same instant and pumpMessages would
    // never finish.
    t.dueMs += t.elapseMs == 0 ? 1 : t.elapseMs;
    return Message{t.window, WM_TIMER, t.id, 0};
}

bool takeMessage(Message& msg, bool wait) {
    fake::detail::State& s = state();
    if (!s.queue.empty()) {
        msg = s.queue.front();
        s.queue.pop_front();
        return true;
    }
    // Looked at only once the queue is empty, so messages posted before the quit are still
    // delivered. The flag is cleared, so one quit request gives one WM_QUIT.
    if (s.quitPosted) {
        s.quitPosted = false;
        msg = Message{kNoWindow, WM_QUIT, static_cast<WParam>(s.exitCode), 0};
        return true;
    }
    if (fake::Timer* t = dueTimer(s.nowMs)) {
        msg = timerMessage(*t);
        return true;
    }
    if (wait) {
        // The limit lies 0x7FFFFFFF ms ahead, the farthest a signed difference can reach. Timers
        // already due were taken above, so the clock only moves forward here.
        if (fake::Timer* t = dueTimer(std::numeric_limits<std::uint32_t>::max() / 2 + s.nowMs)) {
            s.nowMs = t->dueMs;
            msg = timerMessage(*t);
            return true;
        }
        msg = Message{kNoWindow, WM_QUIT, 0, 0};
        return true;
    }
    return false;
}

}  // namespace

bool registerClass(std::u16string_view className, WndProc proc) {
    if (className.empty() || !proc) return false;
    // emplace does not overwrite: registering a name twice returns false and keeps the first proc.
    return state().classes.emplace(std::u16string(className), proc).second;
}

bool unregisterClass(std::u16string_view className) {
    return state().classes.erase(std::u16string(className)) > 0;
}

Window createWindow(std::u16string_view className, std::u16string_view title,
                    std::uint32_t style, int x, int y, int width, int height, Window parent) {
    auto cls = state().classes.find(std::u16string(className));
    if (cls == state().classes.end()) return kNoWindow;
    fake::WindowSpec desc;
    desc.className = className;
    desc.title = title;
    desc.processId = 1;  // this program
    desc.rect = Rect{x, y, x + width, y + height};
    desc.style = style;
    desc.parent = parent;
    // addWindow leaves proc null, as for another program's window; setting it next makes the
    // window this program's own. That has to happen before WM_CREATE, whose handler may already
    // post to the window and expect the message to be queued.
    Window window = fake::addWindow(desc);
    findFake(window)->proc = cls->second;
    record("createWindow", {window, style, x, y, width, height, parent});
    cls->second(window, WM_CREATE, 0, 0);
    return window;
}

bool destroyWindow(Window window) {
    FakeWindow* w = findFake(window);
    // A window of another program cannot be destroyed from here, and the refused call is not
    // recorded.
    if (!w || !w->proc) return false;
    record("destroyWindow", {window});
    // The proc runs while the window is still in the map, so its WM_DESTROY handler can query it;
    // the removal follows.
    w->proc(window, WM_DESTROY, 0, 0);
    auto& order = state().stacking;
    order.erase(std::remove(order.begin(), order.end(), window), order.end());
    state().windows.erase(window);
    if (state().foreground == window) state().foreground = kNoWindow;
    return true;
}

Window adoptWindow(Window window, std::u16string_view className, std::u16string_view title,
                   WndProc proc) {
    FakeWindow* w = findFake(window);
    if (!w || !proc) return kNoWindow;
    // Id, rectangle, process and stacking place stay as they were; from here on, posts to the
    // window are queued for this program.
    w->className = className;
    w->title = title;
    w->proc = proc;
    return window;
}

Window findWindow(std::u16string_view className, std::u16string_view title) {
    // Searched from the top of the stacking order, so the topmost of several matches is returned.
    for (Window id : state().stacking) {
        const FakeWindow& w = state().windows.at(id);
        if (matches(w, className) && w.title == title) return id;
    }
    return kNoWindow;
}

Window findWindowByClass(std::u16string_view className) {
    for (Window id : state().stacking)
        if (matches(state().windows.at(id), className)) return id;
    return kNoWindow;
}

bool postMessage(Window window, std::uint32_t message, WParam wParam, LParam lParam) {
    record("postMessage", {window, message, wParam, lParam});
    state().posted.push_back(Message{window, message, wParam, lParam});
    // A post to another program's window, or to an id that does not exist, is kept for the test
    // but never queued; only the missing window makes the result false.
    if (fake::detail::isOwnWindow(window)) state().queue.push_back(Message{window, message, wParam, lParam});
    return findFake(window) != nullptr;
}

LResult sendMessage(Window window, std::uint32_t message, WParam wParam, LParam lParam) {
    record("sendMessage", {window, message, wParam, lParam});
    // An own window is called at once, ahead of anything queued, and the message does not appear
    // in postedMessages.
    if (FakeWindow* w = findFake(window); w && w->proc) return w->proc(window, message, wParam, lParam);
    state().posted.push_back(Message{window, message, wParam, lParam});
    return 0;
}

void postQuitMessage(int exitCode) {
    record("postQuitMessage", {exitCode});
    state().quitPosted = true;
    state().exitCode = exitCode;
}

bool getMessage(Message& msg) {
    // With wait set, takeMessage always fills msg, so its result carries no news; only WM_QUIT
    // ends the caller's loop.
    takeMessage(msg, true);
    return msg.message != WM_QUIT;
}

bool peekMessage(Message& msg) { return takeMessage(msg, false); }

void translateMessage(const Message&) {}

LResult dispatchMessage(const Message& msg) {
    FakeWindow* w = findFake(msg.window);
    // A message may outlive its window: one still queued when the window is destroyed is dropped
    // here.
    if (!w || !w->proc) return 0;
    return w->proc(msg.window, msg.message, msg.wParam, msg.lParam);
}

LResult defWindowProc(Window window, std::uint32_t message, WParam, LParam) {
    if (message == WM_CLOSE) destroyWindow(window);
    return 0;
}

std::uint32_t setTimer(Window window, std::uint32_t id, std::uint32_t elapseMs) {
    record("setTimer", {window, id, elapseMs});
    auto& list = state().timers;
    // Setting the same window and id again replaces the timer and restarts its wait instead of
    // adding a second one.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const fake::Timer& t) { return t.window == window && t.id == id; }),
               list.end());
    list.push_back(fake::Timer{window, id, elapseMs, state().nowMs + elapseMs});
    return id;
}

bool killTimer(Window window, std::uint32_t id) {
    record("killTimer", {window, id});
    auto& list = state().timers;
    auto end = std::remove_if(list.begin(), list.end(),
                              [&](const fake::Timer& t) { return t.window == window && t.id == id; });
    // Compared before the erase, which invalidates the iterator.
    bool found = end != list.end();
    list.erase(end, list.end());
    return found;
}

int connectionFd() { return -1; }

bool pumpMessages() {
    Message msg;
    while (peekMessage(msg) && msg.message != WM_QUIT) dispatchMessage(msg);
    return true;
}

int nextTimerMs() {
    // Only looks: the timer is not rearmed and the clock stays put. At 100 with a timer due at 150
    // the answer is 50; with no timers it is -1.
    fake::Timer* t = dueTimer(std::numeric_limits<std::uint32_t>::max() / 2 + state().nowMs);
    if (!t) return -1;
    return std::max(0, static_cast<std::int32_t>(t->dueMs - state().nowMs));
}

bool hasDisplay() { return true; }
std::string displayServerProblem() { return {}; }

}  // namespace plat
