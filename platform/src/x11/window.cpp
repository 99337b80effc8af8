// Windows, window classes, posted messages, timers and the message loop on X11.
//
// A platform window is an X window that carries its class name ("_KW_CLASS" and the class
// part of WM_CLASS), its title, _NET_WM_PID and the WM_DELETE_WINDOW protocol. Messages
// posted to a platform window of any process travel as "_KW_MESSAGE" client messages and come
// out of the owner's getMessage; the X server keeps them, in order, until that loop reads
// them. Windows of other X clients get the X equivalent of a message where one exists.
// Timers are process-local and produced by the loop when due. The loop sleeps until the X
// connection, the device-host link, a post, a timer set or the next timer due wakes it. The
// device host writes the hot keys of our windows on our link, a step shorter than through X.
#include "backend.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "devhost_link.h"
#include "plat/hotkey.h"
#include "plat/messages.h"
#include "keytable.h"
#include "plat/text.h"
#include "plat/window.h"
#include "loop_queue.h"
#include "loop_wake.h"
#include "x11.h"
#include "x11_util.h"


namespace plat::x11 {
namespace {

using Clock = LoopClock;

struct WindowRecord {
    std::u16string className;
    WndProc proc = nullptr;
    Window parent = kNoWindow;
    bool adopted = false;      // created by another toolkit of this process (Qt)
    ::Window receiver = None;  // adopted windows: our hidden window that takes their messages
    bool gone = false;         // destroyed by another X client; its WM_DESTROY is queued
};

// Everything below is guarded by x11::lock(); window procedures are always called without it.
struct LoopState {
    std::map<std::u16string, WndProc> classes;
    std::map<Window, WindowRecord> windows;
    LoopQueue pending;  // thread messages, X messages read ahead, quit, timers
};

LoopState& loop() {
    static LoopState state;
    return state;
}

// An adopted window names the window that receives its messages here, because X hands a
// client message sent with no event mask to the window's creator, which is the toolkit.
Atom receiverAtom(::Display* dpy) {
    static Atom atom = XInternAtom(dpy, "_KW_RECEIVER", False);
    return atom;
}

WndProc procOf(Window window) {
    std::lock_guard guard(x11::lock());
    auto it = loop().windows.find(window);
    return it == loop().windows.end() ? nullptr : it->second.proc;
}

// ---- window identity -----------------------------------------------------------------

void setUtf8(::Display* dpy, ::Window w, Atom property, const std::string& text) {
    XChangeProperty(dpy, w, property, x11::atoms().utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
}

void setIdentity(::Display* dpy, ::Window w, std::u16string_view className,
                 std::u16string_view title) {
    std::string cls = toUtf8(className);
    setUtf8(dpy, w, x11::atoms().kwClass, cls);
    XClassHint hint{cls.data(), cls.data()};
    XSetClassHint(dpy, w, &hint);
    x11::setTitle(dpy, w, toUtf8(title));
    long pid = getpid();
    XChangeProperty(dpy, w, x11::atoms().netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    Atom protocols[] = {x11::atoms().wmDeleteWindow};
    XSetWMProtocols(dpy, w, protocols, 1);
}

// ---- posting ---------------------------------------------------------------------------

KeySym keysymOf(std::uint32_t vk) { return static_cast<KeySym>(keysymForVk(vk)); }

bool sendKey(::Display* dpy, ::Window w, KeyCode code, bool press) {
    XEvent e{};
    e.xkey.type = press ? KeyPress : KeyRelease;
    e.xkey.window = w;
    e.xkey.root = DefaultRootWindow(dpy);
    e.xkey.subwindow = None;
    e.xkey.time = CurrentTime;
    e.xkey.x = e.xkey.y = e.xkey.x_root = e.xkey.y_root = 1;
    e.xkey.keycode = code;
    e.xkey.same_screen = True;
    x11::beginTrap(dpy);
    Status sent = XSendEvent(dpy, w, True, press ? KeyPressMask : KeyReleaseMask, &e);
    return x11::endTrap(dpy) && sent;
}

// A foreign X client understands no "_KW_MESSAGE"; give it what X has for the message.
bool postToForeign(::Display* dpy, ::Window w, std::uint32_t message, WParam wParam) {
    const x11::Atoms& a = x11::atoms();
    if (message == WM_CLOSE)
        return x11::sendClientMessage(dpy, w, w, a.wmProtocols, NoEventMask,
                                      static_cast<long>(a.wmDeleteWindow), CurrentTime, 0);
    if (message != WM_KEYDOWN && message != WM_KEYUP && message != WM_HOTKEY) return true;
    KeySym sym = keysymOf(wParam);
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
    if (code == 0) return true;  // no key for it here: dropped like any untranslatable message
    if (message == WM_KEYDOWN) return sendKey(dpy, w, code, true);
    if (message == WM_KEYUP) return sendKey(dpy, w, code, false);
    return sendKey(dpy, w, code, true) && sendKey(dpy, w, code, false);
}

// ---- waking ---------------------------------------------------------------------------

// One epoll descriptor gathers everything that can wake the loop, so another event loop (Qt)
// can watch it as a single descriptor.
enum WakeTag : std::uint32_t { kWakeX, kWakePost, kWakeFolder, kWakeLink };

struct Waker {
    std::once_flag created;
    int epoll = -1;
    int posts = -1;  // eventfd: a post, a timer set, or events read ahead
    std::mutex mutex;
    int linkFd = -1;
    std::uint64_t linkConnection = 0;
    std::atomic<bool> watching{false};  // a loop reads the connection's events as they come
};

Waker& waker() {
    static Waker w;
    return w;
}

// A post or a timer must end the loop's sleep, whether it comes from another thread or from
// code of the loop's own thread that another event loop (Qt's) runs between pumps.
void wakeLoop() { signalWake(waker().posts); }

// Created on the first wait; -1 without a display. Takes no lock of the loop's state.
int wakeFd() {
    Waker& w = waker();
    std::call_once(w.created, [&w] {
        ::Display* dpy = x11::display();
        if (!dpy) return;
        w.epoll = epoll_create1(EPOLL_CLOEXEC);
        w.posts = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        watchForWake(w.epoll, ConnectionNumber(dpy), kWakeX);
        watchForWake(w.epoll, w.posts, kWakePost);
        watchForWake(w.epoll, devhost::watchFd(), kWakeFolder);
        // Events a call read ahead are no longer announced by the socket: by us, then.
        x11::onEventsQueued(wakeLoop);
        devhost::readMessages(wakeLoop);
        w.watching = true;
    });
    return w.epoll;
}

// The link's connection is replaced when the device host restarts; watch the current one.
void watchLink() {
    Waker& w = waker();
    std::uint64_t connection = 0;
    int fd = devhost::sharedFd(connection);
    std::lock_guard guard(w.mutex);
    if (connection == w.linkConnection && fd == w.linkFd) return;
    if (w.linkFd >= 0) epoll_ctl(w.epoll, EPOLL_CTL_DEL, w.linkFd, nullptr);
    watchForWake(w.epoll, fd, kWakeLink, EPOLLIN | EPOLLRDHUP);
    w.linkFd = fd;
    w.linkConnection = connection;
}

// Sleeps up to timeoutMs (-1: no limit) for anything that wakes the loop, and serves what is
// not a message itself: the wake-up count and the device-host link.
void awaitWakeups(int timeoutMs) {
    Waker& w = waker();
    if (wakeFd() < 0) return;
    watchLink();
    epoll_event events[8];
    int n = epoll_wait(w.epoll, events, 8, timeoutMs);
    bool link = false, folder = false;
    for (int i = 0; i < n; ++i) {
        if (events[i].data.u32 == kWakePost) clearWakes(w.posts);
        link = link || events[i].data.u32 == kWakeLink;
        folder = folder || events[i].data.u32 == kWakeFolder;
    }
    if (link || folder) {
        devhost::serviceLink(folder);
        watchLink();
    }
}

// ---- the loop ------------------------------------------------------------------------

// Turns one X event into a message for an own window; false for anything else.
bool messageOf(const XEvent& e, Message& msg) {
    if (e.type != ClientMessage || e.xclient.format != 32) return false;
    Window window = static_cast<Window>(e.xclient.window);
    if (!loop().windows.count(window)) return false;
    const x11::Atoms& a = x11::atoms();
    if (e.xclient.message_type == a.kwMessage) {
        msg = {window, static_cast<std::uint32_t>(e.xclient.data.l[0]),
               static_cast<WParam>(e.xclient.data.l[1]), static_cast<LParam>(e.xclient.data.l[2])};
        return true;
    }
    if (e.xclient.message_type == a.wmProtocols &&
        static_cast<Atom>(e.xclient.data.l[0]) == a.wmDeleteWindow) {
        msg = {window, WM_CLOSE, 0, 0};
        return true;
    }
    return false;
}

void readXEvents(::Display* dpy) {
    while (XPending(dpy) > 0) {
        XEvent e;
        XNextEvent(dpy, &e);
        x11::noteWatchedEvent(e);
        if (e.type == MappingNotify) {
            XRefreshKeyboardMapping(&e.xmapping);
            continue;
        }
        if (e.type == DestroyNotify) {
            // Another client destroyed an own window: its procedure hears WM_DESTROY as if
            // we had destroyed it (our own destruction forgot the window first). Each window
            // reports it itself; the root's copy is the window list's.
            if (e.xdestroywindow.event != e.xdestroywindow.window) continue;
            auto it = loop().windows.find(static_cast<Window>(e.xdestroywindow.window));
            if (it != loop().windows.end() && !it->second.adopted && !it->second.gone) {
                it->second.gone = true;
                loop().pending.messages.push_back({it->first, WM_DESTROY, 0, 0});
            }
            continue;
        }
        Message msg;
        if (messageOf(e, msg)) loop().pending.messages.push_back(msg);
    }
}

// The hot keys the device host wrote on our link join the queue. One registered for a window
// of another program goes on to it through X; where that window is gone, its key is let go,
// since the host does not learn of an X window's end.
void takeLinkMessages() {
    std::deque<Message> arrived;
    devhost::takeMessages(arrived);
    if (arrived.empty()) return;
    std::vector<Message> foreign;
    {
        std::lock_guard guard(x11::lock());
        for (const Message& m : arrived) {
            if (loop().windows.count(m.window))
                loop().pending.messages.push_back(m);
            else
                foreign.push_back(m);
        }
    }
    for (const Message& m : foreign)
        if (!postMessage(m.window, m.message, m.wParam, m.lParam) && m.message == WM_HOTKEY)
            plat::unregisterHotKey(m.window, m.wParam);
}

// Takes the next message without waiting: posted and X messages first, then the quit
// request, then a due timer.
bool takeNext(Message& msg) {
    takeLinkMessages();
    std::lock_guard guard(x11::lock());
    if (::Display* dpy = x11::display()) readXEvents(dpy);
    return takeQueued(loop().pending, msg, Clock::now());
}

// Waits for X input, a post from another thread, the device-host link or the next timer.
// False when nothing could ever arrive.
bool waitForInput() {
    int timeout = nextTimerMs();
    {
        std::lock_guard guard(x11::lock());
        ::Display* dpy = x11::display();
        if (!dpy && timeout < 0) return false;
        if (!loop().pending.messages.empty() || loop().pending.quitPosted) return true;
        if (dpy) {
            XFlush(dpy);
            if (XPending(dpy) > 0) return true;
        }
    }
    if (wakeFd() < 0) {  // no display: only timers can come
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout < 0 ? 200 : timeout));
        return true;
    }
    quitOnSessionEnd(waker().posts);
    awaitWakeups(timeout);
    if (takeSessionEnd()) postQuitMessage(0);
    return true;
}

// A window another client destroyed: after its WM_DESTROY, forget it as destroyWindow would.
void forgetGoneWindow(Window window) {
    std::lock_guard guard(x11::lock());
    auto it = loop().windows.find(window);
    if (it == loop().windows.end() || !it->second.gone) return;
    loop().windows.erase(it);
    forgetQueuedWindow(loop().pending, window);
}

bool isGone(Window window) {
    std::lock_guard guard(x11::lock());
    auto it = loop().windows.find(window);
    return it != loop().windows.end() && it->second.gone;
}

}  // namespace

bool loopReadsEvents() { return waker().watching; }

// ---- classes and windows -------------------------------------------------------------

bool registerClass(std::u16string_view className, WndProc proc) {
    if (className.empty() || !proc) return false;
    std::lock_guard guard(x11::lock());
    return loop().classes.emplace(std::u16string(className), proc).second;
}

bool unregisterClass(std::u16string_view className) {
    std::lock_guard guard(x11::lock());
    return loop().classes.erase(std::u16string(className)) > 0;
}

Window createWindow(std::u16string_view className, std::u16string_view title,
                    std::uint32_t style, int x, int y, int width, int height, Window parent) {
    ::Display* dpy = x11::display();
    if (!dpy) return kNoWindow;
    ::Window w = None;
    WndProc proc = nullptr;
    {
        std::lock_guard guard(x11::lock());
        auto cls = loop().classes.find(std::u16string(className));
        if (cls == loop().classes.end()) return kNoWindow;
        proc = cls->second;
        if (parent != kNoWindow && !x11::exists(dpy, parent)) return kNoWindow;
        ::Window xParent = parent != kNoWindow ? parent : DefaultRootWindow(dpy);
        XSetWindowAttributes attrs{};
        attrs.event_mask = StructureNotifyMask;  // to hear of a destruction by another client
        // X has no empty windows; the service window's size 0 becomes 1 x 1.
        x11::beginTrap(dpy);
        w = XCreateWindow(dpy, xParent, x, y, static_cast<unsigned>(std::max(width, 1)),
                          static_cast<unsigned>(std::max(height, 1)), 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWEventMask, &attrs);
        if (w != None) setIdentity(dpy, w, className, title);
        if (!x11::endTrap(dpy) || w == None) {
            if (w != None) XDestroyWindow(dpy, w);
            XFlush(dpy);
            return kNoWindow;
        }
        loop().windows[static_cast<Window>(w)] =
            WindowRecord{std::u16string(className), proc, parent, false, None};
    }
    Window window = static_cast<Window>(w);
    if (proc(window, WM_CREATE, 0, 0) == -1) {
        destroyWindow(window);
        return kNoWindow;
    }
    std::lock_guard guard(x11::lock());
    if (style & WS_VISIBLE) XMapWindow(dpy, w);
    XFlush(dpy);
    return window;
}

bool destroyWindow(Window window) {
    ::Display* dpy = x11::display();
    WndProc proc = procOf(window);
    if (!dpy || !proc) return false;
    proc(window, WM_DESTROY, 0, 0);
    // Own child windows get their WM_DESTROY after the parent's, before X removes them.
    std::vector<Window> children;
    {
        std::lock_guard guard(x11::lock());
        for (auto& [w, record] : loop().windows)
            if (record.parent == window) children.push_back(w);
    }
    for (Window child : children) destroyWindow(child);
    std::lock_guard guard(x11::lock());
    auto it = loop().windows.find(window);
    if (it == loop().windows.end()) return true;  // a procedure destroyed it meanwhile
    WindowRecord record = it->second;
    loop().windows.erase(it);
    forgetQueuedWindow(loop().pending, window);
    x11::beginTrap(dpy);
    // An adopted window belongs to its toolkit, which destroys it; we only let go of it.
    if (record.adopted) {
        XDeleteProperty(dpy, window, receiverAtom(dpy));
        XDestroyWindow(dpy, record.receiver);
    } else {
        XDestroyWindow(dpy, window);
    }
    x11::endTrap(dpy);
    return true;
}

Window adoptWindow(Window window, std::u16string_view className, std::u16string_view title,
                   WndProc proc) {
    ::Display* dpy = x11::display();
    if (!dpy || !proc || window == kNoWindow) return kNoWindow;
    std::lock_guard guard(x11::lock());
    if (loop().windows.count(window) || !x11::exists(dpy, window)) return kNoWindow;
    XSetWindowAttributes attrs{};
    x11::beginTrap(dpy);
    ::Window receiver = XCreateWindow(dpy, DefaultRootWindow(dpy), -1, -1, 1, 1, 0, 0,
                                      InputOnly, CopyFromParent, 0, &attrs);
    setIdentity(dpy, window, className, title);
    long id = static_cast<long>(receiver);
    XChangeProperty(dpy, window, receiverAtom(dpy), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&id), 1);
    if (!x11::endTrap(dpy) || receiver == None) {
        if (receiver != None) XDestroyWindow(dpy, receiver);
        XFlush(dpy);
        return kNoWindow;
    }
    loop().windows[window] = WindowRecord{std::u16string(className), proc, kNoWindow, true,
                                          receiver};
    return window;
}

// ---- finding windows -------------------------------------------------------------------

namespace {

Window findTopLevel(std::u16string_view className, const std::u16string_view* title) {
    ::Display* dpy = x11::display();
    if (!dpy) return kNoWindow;
    std::string wantedClass = toUtf8(className);
    std::string wantedTitle = title ? toUtf8(*title) : std::string();
    std::lock_guard guard(x11::lock());
    // One round trip while nothing changed: classes and titles are kept from events.
    std::vector<::Window> windows = x11::topLevelClients(dpy);
    std::vector<std::optional<std::string>> classes = x11::knownClasses(dpy, windows);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (!classes[i] || *classes[i] != wantedClass) continue;
        if (title && x11::knownTitle(dpy, windows[i]) != wantedTitle) continue;
        return static_cast<Window>(windows[i]);
    }
    return kNoWindow;
}

}  // namespace

Window findWindow(std::u16string_view className, std::u16string_view title) {
    return findTopLevel(className, &title);
}

Window findWindowByClass(std::u16string_view className) {
    return findTopLevel(className, nullptr);
}

// ---- messages ----------------------------------------------------------------------------

bool postMessage(Window window, std::uint32_t message, WParam wParam, LParam lParam) {
    if (window == kNoWindow) {
        // A thread message: it stays in this process.
        {
            std::lock_guard guard(x11::lock());
            loop().pending.messages.push_back({kNoWindow, message, wParam, lParam});
        }
        wakeLoop();
        return true;
    }
    ::Display* dpy = x11::display();
    if (!dpy) return false;
    std::lock_guard guard(x11::lock());
    if (!x11::exists(dpy, window)) return false;
    const x11::Atoms& a = x11::atoms();
    auto receiver = x11::readCardinal(dpy, window, receiverAtom(dpy));
    bool ok;
    // Posts to own windows go through X too, so they keep their order with messages that
    // other processes post to the same window.
    if (receiver || x11::readBytes(dpy, window, a.kwClass))
        ok = x11::sendClientMessage(dpy, receiver ? *receiver : window, window, a.kwMessage,
                                    NoEventMask, static_cast<long>(message),
                                    static_cast<long>(wParam), static_cast<long>(lParam));
    else
        ok = postToForeign(dpy, window, message, wParam);
    XFlush(dpy);
    return ok;
}

void postQuitMessage(int exitCode) {
    {
        std::lock_guard guard(x11::lock());
        loop().pending.quitPosted = true;
        loop().pending.quitCode = exitCode;
    }
    wakeLoop();
}

bool peekMessage(Message& msg) { return takeNext(msg); }

bool waitForMessage() { return waitForInput(); }

WndProc windowProc(Window window) { return procOf(window); }

LResult dispatchMessage(const Message& msg) {
    WndProc proc = procOf(msg.window);
    if (!proc) return 0;
    bool gone = msg.message == WM_DESTROY && isGone(msg.window);
    LResult result = proc(msg.window, msg.message, msg.wParam, msg.lParam);
    if (gone) forgetGoneWindow(msg.window);
    return result;
}

// ---- timers ------------------------------------------------------------------------------

std::uint32_t setTimer(Window window, std::uint32_t id, std::uint32_t elapseMs) {
    std::lock_guard guard(x11::lock());
    if (window != kNoWindow && !loop().windows.count(window)) return 0;
    id = armTimer(loop().pending.timers, window, id, elapseMs, Clock::now());
    wakeLoop();  // a sleeping loop must see the new due time
    return id;
}

bool killTimer(Window window, std::uint32_t id) {
    std::lock_guard guard(x11::lock());
    return disarmTimer(loop().pending.timers, window, id);
}

// ---- another event loop ---------------------------------------------------------------------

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
    for (int i = 0; i < 1000 && x11::peekMessage(msg); ++i) {
        // The other loop decides when the program ends; a quit request has no meaning here.
        if (msg.message == WM_QUIT) continue;
        plat::translateMessage(msg);
        x11::dispatchMessage(msg);
    }
    std::lock_guard guard(x11::lock());
    if (::Display* dpy = x11::display()) XFlush(dpy);
    return !ending;
}

int nextTimerMs() {
    std::lock_guard guard(x11::lock());
    return msToNextTimer(loop().pending.timers, Clock::now());
}

bool hasDisplay() { return x11::display() != nullptr; }

std::string displayServerProblem() {
    if (x11::display()) return {};
    const char* name = std::getenv("DISPLAY");
    if (name && *name) return std::string("cannot open the X display ") + name + " (DISPLAY)";
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland) return "no X display: DISPLAY is not set (KW_SESSION=x11)";
    return "no display to run on: neither DISPLAY (an X session) nor WAYLAND_DISPLAY (a Wayland "
           "session) is set";
}

}  // namespace plat::x11
