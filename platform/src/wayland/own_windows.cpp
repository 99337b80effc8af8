// Own windows in a Wayland session (own_windows.h): this process's window table, its window
// link to the device host, and the host's answers about other processes' windows.
//
// The link carries this process's WINDOW/UNWINDOW/TITLE requests and their replies, and, in
// between, the MSG lines the host writes for messages posted to our windows. Requests hold the
// link until their reply has come, so the first line that is not a MSG is that reply; a
// request that gets no reply in time ends the link (a late reply could be taken for the next
// one's), and the windows are given to the next link.
#include "own_windows.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

#include "devhost_link.h"
#include "hex_word.h"
#include "number_text.h"
#include "plat/text.h"

namespace plat::wayland {

namespace {

constexpr int kReplyTimeoutMs = 2000;
constexpr std::size_t kMaxLine = 64 * 1024;

struct OwnWindow {
    std::u16string className;
    std::u16string title;
    Window parent = kNoWindow;
    WndProc proc = nullptr;
    bool adopted = false;
};

struct State {
    std::recursive_mutex mutex;  // never held across a request on the shared host link
    std::map<Window, OwnWindow> windows;
    std::uint32_t nextSlot = 0;
    int link = -1;
    std::string in;  // bytes read from the link, not yet a whole line
    std::deque<Message> arrived;
};

State& state() {
    static State* s = new State;  // used until the process ends
    return *s;
}

std::atomic<void (*)()> readAheadHook{nullptr};

// What the host is told of a class or title: a longer one is cut (at a character's start), so
// such a window is still found by its class and still gets its messages.
std::string hexText(std::u16string_view text) {
    std::string utf8 = toUtf8(text);
    if (utf8.size() > devhost::kMaxWindowText) {
        std::size_t end = devhost::kMaxWindowText;
        while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
        utf8.resize(end);
    }
    return hexWord(utf8);
}

void closeLink(State& s) {
    if (s.link >= 0) ::close(s.link);
    s.link = -1;
    s.in.clear();
}

// The next whole line; MSG lines are taken as messages on the way. False when none is whole.
bool nextReply(State& s, std::string& line, bool& messagesArrived) {
    for (;;) {
        auto nl = s.in.find('\n');
        if (nl == std::string::npos) return false;
        line = s.in.substr(0, nl);
        s.in.erase(0, nl + 1);
        Message msg;
        if (!devhost::parseMessageLine(line, msg)) return true;
        s.arrived.push_back(msg);
        messagesArrived = true;
    }
}

// Takes the messages the link holds between requests and lets go of a link the host closed.
// True when messages arrived.
bool drainLink(State& s) {
    bool open = devhost::readAvailable(s.link, s.in);
    std::string line;
    bool messagesArrived = false;
    // Nothing is asked between requests: a line that is no message has no meaning.
    while (nextReply(s, line, messagesArrived)) {
    }
    if (!open || s.in.size() > kMaxLine) closeLink(s);
    return messagesArrived;
}

// One request on the link and its reply; empty when the link failed (it is then closed).
std::string linkRequest(State& s, const std::string& line) {
    if (s.link < 0) return {};
    std::string out = line + "\n";
    for (std::size_t done = 0; done < out.size();) {
        ssize_t n = ::send(s.link, out.data() + done, out.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{s.link, POLLOUT, 0};
            if (::poll(&p, 1, kReplyTimeoutMs) > 0) continue;
        }
        if (n <= 0) {
            closeLink(s);
            return {};
        }
        done += static_cast<std::size_t>(n);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
    bool messagesArrived = false;
    std::string reply;
    for (;;) {
        if (nextReply(s, reply, messagesArrived)) break;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()).count();
        pollfd p{s.link, POLLIN, 0};
        if (left <= 0 || s.in.size() > kMaxLine || ::poll(&p, 1, static_cast<int>(left)) <= 0 ||
            !devhost::readAvailable(s.link, s.in)) {
            closeLink(s);
            reply.clear();
            break;
        }
    }
    if (messagesArrived)
        if (auto hook = readAheadHook.load()) hook();
    return reply;
}

std::string windowLine(Window id, const OwnWindow& w) {
    return "WINDOW " + std::to_string(id) + " " + std::to_string(w.parent) + " " +
           hexText(w.className) + " " + hexText(w.title);
}

// Gives a new link every window of the process, parents first.
void registerAll(State& s) {
    for (bool children : {false, true}) {
        for (const auto& [id, w] : s.windows) {
            if ((w.parent != kNoWindow) != children) continue;
            std::string reply = linkRequest(s, windowLine(id, w));
            if (reply.empty()) return;
            if (reply != "OK")
                std::fprintf(stderr,
                             "keyWarden platform: the device host refused window %u (its id is "
                             "taken); other programs cannot reach it\n",
                             id);
        }
    }
}

bool openLink(State& s) {
    s.link = devhost::connect();
    if (s.link < 0) return false;
    registerAll(s);
    return s.link >= 0;
}

// Ids are made of the pid and a slot, so running processes never share one; a slot comes
// round again only after the other 255.
Window makeId(State& s) {
    Window base = (static_cast<Window>(::getpid()) & 0x3FFFFF) << 8;
    for (int tries = 0; tries < 256; ++tries) {
        Window id = base | (s.nextSlot++ & 0xFF);
        if (id != kNoWindow && !s.windows.count(id)) return id;
    }
    return kNoWindow;
}

struct Info {
    std::uint32_t pid = 0;
    Window parent = kNoWindow;
    std::string className, title;  // UTF-8
};

// What the device host knows of a window of another process.
std::optional<Info> remoteInfo(Window window) {
    if (!isOwnWindowId(window)) return std::nullopt;
    std::string reply = devhost::call("WINDOWINFO " + std::to_string(window));
    std::vector<std::string_view> w;
    for (std::size_t at = 0; at < reply.size();) {
        std::size_t end = reply.find(' ', at);
        if (end == std::string::npos) end = reply.size();
        w.push_back(std::string_view(reply).substr(at, end - at));
        at = end + 1;
    }
    Info info;
    if (w.size() != 5 || w[0] != "OK" || !parseNumber(w[1], info.pid) ||
        !parseNumber(w[2], info.parent) ||
        !fromHexWord(w[3], info.className, kMaxLine) || !fromHexWord(w[4], info.title, kMaxLine))
        return std::nullopt;
    return info;
}

// Reads a field of a window of this process; nullopt for other windows.
template <typename F>
auto local(Window window, F field) -> std::optional<decltype(field(std::declval<OwnWindow&>()))> {
    State& s = state();
    std::lock_guard guard(s.mutex);
    auto it = s.windows.find(window);
    if (it == s.windows.end()) return std::nullopt;
    return field(it->second);
}

}  // namespace

bool isOwnWindow(Window window) {
    if (local(window, [](OwnWindow&) { return true; })) return true;
    return remoteInfo(window).has_value();
}

std::uint32_t ownWindowProcessId(Window window) {
    if (local(window, [](OwnWindow&) { return true; }))
        return static_cast<std::uint32_t>(::getpid());
    auto info = remoteInfo(window);
    return info ? info->pid : 0;
}

std::u16string ownWindowClass(Window window) {
    if (auto cls = local(window, [](OwnWindow& w) { return w.className; })) return *cls;
    auto info = remoteInfo(window);
    return info ? fromUtf8(info->className) : std::u16string();
}

std::u16string ownWindowTitle(Window window) {
    if (auto title = local(window, [](OwnWindow& w) { return w.title; })) return *title;
    auto info = remoteInfo(window);
    return info ? fromUtf8(info->title) : std::u16string();
}

Window ownWindowParent(Window window) {
    if (auto parent = local(window, [](OwnWindow& w) { return w.parent; })) return *parent;
    auto info = remoteInfo(window);
    return info ? info->parent : kNoWindow;
}

bool setOwnWindowTitle(Window window, std::u16string_view title) {
    State& s = state();
    std::lock_guard guard(s.mutex);
    auto it = s.windows.find(window);
    if (it == s.windows.end()) return false;
    it->second.title = std::u16string(title);
    linkRequest(s, "TITLE " + std::to_string(window) + " " + hexText(title));
    return true;
}

Window findOwnWindow(std::u16string_view className, const std::u16string_view* title) {
    std::string line = "FINDWINDOW " + hexText(className);
    if (title) line += " " + hexText(*title);
    std::string reply = devhost::call(line);
    Window found = kNoWindow;
    if (reply.rfind("OK ", 0) == 0 && parseNumber(std::string_view(reply).substr(3), found) &&
        found != kNoWindow)
        return found;
    // No host, or ours are not registered with it (yet): the newest of our own.
    State& s = state();
    std::lock_guard guard(s.mutex);
    for (auto it = s.windows.rbegin(); it != s.windows.rend(); ++it) {
        const OwnWindow& w = it->second;
        if (w.parent == kNoWindow && w.className == className && (!title || w.title == *title))
            return it->first;
    }
    return kNoWindow;
}

Window addOwnWindow(std::u16string_view className, std::u16string_view title, Window parent,
                    WndProc proc, bool adopted) {
    State& s = state();
    std::lock_guard guard(s.mutex);
    if (parent != kNoWindow && !s.windows.count(parent)) return kNoWindow;
    // A link whose host has gone since is let go here, so a host that came meanwhile gets
    // the new window now rather than when the loop next wakes.
    if (s.link >= 0 && drainLink(s))
        if (auto hook = readAheadHook.load()) hook();
    if (s.link < 0) openLink(s);
    OwnWindow w{std::u16string(className), std::u16string(title), parent, proc, adopted};
    // An id another connection holds (a process of another pid namespace) is passed over.
    for (int tries = 0; tries < 256; ++tries) {
        Window id = makeId(s);
        if (id == kNoWindow) return kNoWindow;
        std::string reply = linkRequest(s, windowLine(id, w));
        if (reply == "FAIL") continue;
        s.windows[id] = w;  // no host: registered when one comes
        return id;
    }
    return kNoWindow;
}

bool removeOwnWindow(Window window) {
    State& s = state();
    std::lock_guard guard(s.mutex);
    if (!s.windows.erase(window)) return false;
    linkRequest(s, "UNWINDOW " + std::to_string(window));
    std::erase_if(s.arrived, [&](const Message& m) { return m.window == window; });
    return true;
}

WndProc ownWindowProc(Window window) {
    return local(window, [](OwnWindow& w) { return w.proc; }).value_or(nullptr);
}

std::vector<Window> ownChildren(Window window) {
    State& s = state();
    std::lock_guard guard(s.mutex);
    std::vector<Window> children;
    for (const auto& [id, w] : s.windows)
        if (w.parent == window) children.push_back(id);
    return children;
}

bool postToOtherProcess(Window window, std::uint32_t message, WParam wParam, LParam lParam) {
    return devhost::call("POST " + std::to_string(window) + " " + std::to_string(message) + " " +
                         std::to_string(wParam) + " " + std::to_string(lParam)) == "OK";
}

int windowLinkFd() {
    State& s = state();
    std::lock_guard guard(s.mutex);
    return s.link;
}

void serviceWindowLink(bool mayConnect) {
    State& s = state();
    std::lock_guard guard(s.mutex);
    if (s.link >= 0) drainLink(s);
    if (mayConnect && s.link < 0 && !s.windows.empty()) openLink(s);
}

void takeArrivedMessages(std::deque<Message>& queue) {
    State& s = state();
    std::lock_guard guard(s.mutex);
    queue.insert(queue.end(), s.arrived.begin(), s.arrived.end());
    s.arrived.clear();
}

void onMessagesReadAhead(void (*hook)()) { readAheadHook = hook; }

}  // namespace plat::wayland
