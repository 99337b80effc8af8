// Windows, classes, posted messages, timers and the message loop in a Wayland session, with
// no X server. Our own windows are brokered by the device host (own_windows.h): posts to a
// window of this process go straight to its queue, posts to another process's window go
// through the host, which writes them to the owner's window link. The compositor's
// toplevels can be found by class (app_id) and title and closed; the one in front also takes
// key messages as keys; no other message reaches them.
//
// The loop sleeps on one epoll descriptor (connectionFd) until a post or a timer set (an
// eventfd), the window link, the shared host link, the runtime folder (a host that came),
// the compositor connection or the next timer wakes it: an idle program never wakes.
#include <sys/epoll.h>
#include <sys/eventfd.h>

#include <deque>
#include <map>
#include <mutex>

#include "backend.h"
#include "desktop.h"
#include "devhost_link.h"
#include "own_windows.h"
#include "plat/input.h"
#include "plat/keys.h"
#include "plat/messages.h"
#include "plat/text.h"
#include "plat/window.h"
#include "process_connection.h"
#include "loop_queue.h"
#include "loop_wake.h"

namespace plat::wayland {

namespace {

using Clock = LoopClock;

// Window procedures are always called without this lock.
struct LoopState {
    std::recursive_mutex mutex;
    std::map<std::u16string, WndProc> classes;
    LoopQueue pending;  // thread messages, own posts, messages that arrived, quit, timers
};

LoopState& loop() {
    static LoopState* state = new LoopState;  // used until the process ends
    return *state;
}

// ---- waking ------------------------------------------------------------------------------

enum WakeTag : std::uint32_t { kWakePost, kWakeFolder, kWakeShared, kWakeWindows, kWakeCompositor };

struct Waker {
    std::once_flag created;
    int epoll = -1;
    int posts = -1;  // eventfd: a post, a timer set, or messages a request read ahead
};

Waker& waker() {
    static Waker w;
    return w;
}

void wakeLoop() { signalWake(waker().posts); }

int wakeFd() {
    Waker& w = waker();
    std::call_once(w.created, [&w] {
        w.epoll = epoll_create1(EPOLL_CLOEXEC);
        w.posts = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (w.epoll < 0 || w.posts < 0) return;
        watchForWake(w.epoll, w.posts, kWakePost);
        watchForWake(w.epoll, devhost::watchFd(), kWakeFolder);
        onMessagesReadAhead(wakeLoop);
    });
    return w.posts < 0 ? -1 : w.epoll;
}

// The links and the compositor connection are made and replaced as hosts and compositors
// come and go: watch the current ones.
void watchConnections(int epoll) {
    std::uint64_t count = 0;
    watchForWake(epoll, devhost::sharedFd(count), kWakeShared, EPOLLIN | EPOLLRDHUP);
    watchForWake(epoll, windowLinkFd(), kWakeWindows, EPOLLIN | EPOLLRDHUP);
    // The compositor's events are read as they come, so its socket never fills while the
    // program idles; a compositor that went away posts WM_QUIT.
    watchForWake(epoll, processConnectionFd(), kWakeCompositor);
    watchForWake(epoll, processSourceFd(), kWakeCompositor);
}

// Sleeps up to timeoutMs (-1: no limit) for anything that wakes the loop and serves what is
// not a message itself: the links, the runtime folder and the compositor.
void awaitWakeups(int timeoutMs) {
    Waker& w = waker();
    if (wakeFd() < 0) return;
    watchConnections(w.epoll);
    epoll_event events[8];
    int n = epoll_wait(w.epoll, events, 8, timeoutMs);
    bool links = false, folder = false, compositor = false;
    for (int i = 0; i < n; ++i) {
        std::uint32_t tag = events[i].data.u32;
        if (tag == kWakePost) clearWakes(w.posts);
        links = links || tag == kWakeFolder || tag == kWakeShared || tag == kWakeWindows;
        folder = folder || tag == kWakeFolder;
        compositor = compositor || tag == kWakeCompositor;
    }
    if (links) {
        // Windows first: a restored hot key must find its window at the host.
        serviceWindowLink(true);
        devhost::serviceLink(folder);
    }
    if (compositor) serviceProcessConnection();
}

// ---- the loop ----------------------------------------------------------------------------

// Takes the next message without waiting: queued and arrived messages first, then the quit
// request, then a due timer.
bool takeNext(Message& msg) {
    serviceWindowLink(false);
    LoopState& s = loop();
    std::lock_guard guard(s.mutex);
    takeArrivedMessages(s.pending.messages);
    return takeQueued(s.pending, msg, Clock::now());
}

// False when nothing could ever arrive: no compositor, no device host, no window, no timer.
bool waitForInput() {
    int timeout = nextTimerMs();
    if (wakeFd() < 0 && timeout < 0) return false;
    if (timeout < 0 && windowLinkFd() < 0 && !hasDisplay()) return false;
    quitOnSessionEnd(waker().posts);
    awaitWakeups(timeout);
    if (takeSessionEnd()) postQuitMessage(0);
    return true;
}

void enqueue(const Message& msg) {
    {
        std::lock_guard guard(loop().mutex);
        loop().pending.messages.push_back(msg);
    }
    wakeLoop();
}

// What a window leaves behind in the loop when it goes.
void forgetWindow(Window window) {
    std::lock_guard guard(loop().mutex);
    forgetQueuedWindow(loop().pending, window);
}

// A key message to a toplevel becomes the key itself, as X gives a window a key event, when the
// toplevel has the keyboard: the compositor gives keys to no other (dropped otherwise, as X
// drops a key it has no code for). The key never comes back as a hot key.
bool postKeyToForeground(Window window, std::uint32_t message, WParam vk) {
    if (getForegroundWindow() != window) return true;
    auto key = [vk](bool down) {
        return postKeybdMessage(kFocusWindow, vk, down ? KeyStateDownFlag : KeyStateUpFlag, 0,
                                nullptr, nullptr);
    };
    if (message == WM_KEYDOWN) return key(true);
    if (message == WM_KEYUP) return key(false);
    return key(true) && key(false);
}

}  // namespace

// ---- classes and windows -----------------------------------------------------------------

bool registerClass(std::u16string_view className, WndProc proc) {
    if (className.empty() || !proc) return false;
    std::lock_guard guard(loop().mutex);
    return loop().classes.emplace(std::u16string(className), proc).second;
}

bool unregisterClass(std::u16string_view className) {
    std::lock_guard guard(loop().mutex);
    return loop().classes.erase(std::u16string(className)) > 0;
}

Window createWindow(std::u16string_view className, std::u16string_view title, std::uint32_t,
                    int, int, int, int, Window parent) {
    WndProc proc = nullptr;
    {
        std::lock_guard guard(loop().mutex);
        auto cls = loop().classes.find(std::u16string(className));
        if (cls == loop().classes.end()) return kNoWindow;
        proc = cls->second;
    }
    // Our windows are never shown by the compositor (keyWarden's own is Qt's): they exist to
    // be found and to take messages, which needs a session to meet in.
    if (!hasDisplay()) return kNoWindow;
    Window window = addOwnWindow(className, title, parent, proc, false);
    if (window == kNoWindow) return kNoWindow;
    if (proc(window, WM_CREATE, 0, 0) == -1) {
        destroyWindow(window);
        return kNoWindow;
    }
    return window;
}

bool destroyWindow(Window window) {
    WndProc proc = ownWindowProc(window);
    if (!proc) return false;
    proc(window, WM_DESTROY, 0, 0);
    // Own child windows get their WM_DESTROY after the parent's.
    for (Window child : ownChildren(window)) destroyWindow(child);
    if (!removeOwnWindow(window)) return true;  // a procedure destroyed it meanwhile
    forgetWindow(window);
    return true;
}

Window adoptWindow(Window, std::u16string_view className, std::u16string_view title,
                   WndProc proc) {
    // The toolkit's window id names nothing here: the window gets an id of our own.
    if (!proc || !hasDisplay()) return kNoWindow;
    return addOwnWindow(className, title, kNoWindow, proc, true);
}

// Our own classes: those of the system's programs (keyRouter's service window, keyWarden's
// main window) and any this process registered. Any client may show a toplevel with such an
// app_id, so they are found only among the windows the device host brokers: a stranger must
// not pass for a program of ours (keyWarden would take it for a running keyRouter).
bool isOwnClass(std::u16string_view className) {
    constexpr std::u16string_view kSystemClasses[] = {u"keyROUTERCls", u"keyWARDENCls"};
    for (std::u16string_view c : kSystemClasses)
        if (c == className) return true;
    std::lock_guard guard(loop().mutex);
    return loop().classes.count(std::u16string(className)) > 0;
}

Window findWindow(std::u16string_view className, std::u16string_view title) {
    Window own = findOwnWindow(className, &title);
    if (own != kNoWindow || isOwnClass(className)) return own;
    return findForeignWindow(className, &title);
}

Window findWindowByClass(std::u16string_view className) {
    Window own = findOwnWindow(className, nullptr);
    if (own != kNoWindow || isOwnClass(className)) return own;
    return findForeignWindow(className, nullptr);
}

// ---- messages ----------------------------------------------------------------------------

bool postMessage(Window window, std::uint32_t message, WParam wParam, LParam lParam) {
    // Thread messages and posts to our own windows stay in this process.
    if (window == kNoWindow || ownWindowProc(window)) {
        enqueue({window, message, wParam, lParam});
        return true;
    }
    if (isOwnWindowId(window)) return postToOtherProcess(window, message, wParam, lParam);
    // A Wayland client takes no messages from others: a toplevel can only be asked to close
    // and, in front, be given keys.
    if (!isWindow(window)) return false;
    if (message == WM_CLOSE) return closeForeignWindow(window);
    if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_HOTKEY)
        return postKeyToForeground(window, message, wParam);
    return true;
}

void postQuitMessage(int exitCode) {
    {
        std::lock_guard guard(loop().mutex);
        loop().pending.quitPosted = true;
        loop().pending.quitCode = exitCode;
    }
    wakeLoop();
}

bool peekMessage(Message& msg) { return takeNext(msg); }

bool waitForMessage() { return waitForInput(); }

WndProc windowProc(Window window) { return ownWindowProc(window); }

LResult dispatchMessage(const Message& msg) {
    WndProc proc = ownWindowProc(msg.window);
    return proc ? proc(msg.window, msg.message, msg.wParam, msg.lParam) : 0;
}

// ---- timers ------------------------------------------------------------------------------

std::uint32_t setTimer(Window window, std::uint32_t id, std::uint32_t elapseMs) {
    if (window != kNoWindow && !ownWindowProc(window)) return 0;
    {
        std::lock_guard guard(loop().mutex);
        id = armTimer(loop().pending.timers, window, id, elapseMs, Clock::now());
    }
    wakeLoop();  // a sleeping loop must see the new due time
    return id;
}

bool killTimer(Window window, std::uint32_t id) {
    std::lock_guard guard(loop().mutex);
    return disarmTimer(loop().pending.timers, window, id);
}

// ---- another event loop ------------------------------------------------------------------

int connectionFd() {
    int fd = wakeFd();
    quitOnSessionEnd(waker().posts);
    return fd;
}

bool pumpMessages() {
    awaitWakeups(0);
    bool ending = takeSessionEnd();
    // Bounded, so a flood of posts cannot keep the other loop from running.
    Message msg;
    for (int i = 0; i < 1000 && wayland::peekMessage(msg); ++i) {
        // The other loop decides when the program ends; a quit request has no meaning here.
        if (msg.message == WM_QUIT) continue;
        plat::translateMessage(msg);
        wayland::dispatchMessage(msg);
    }
    return !ending;
}

int nextTimerMs() {
    std::lock_guard guard(loop().mutex);
    return msToNextTimer(loop().pending.timers, Clock::now());
}

// A session to meet in: the compositor, or, for programs that need only each other and the
// buttons, the device host.
bool hasDisplay() { return processConnection() != nullptr || devhost::call("PING") == "PONG"; }

std::string displayServerProblem() {
    return processConnection() != nullptr ? std::string() : processConnectionProblem();
}

}  // namespace plat::wayland
