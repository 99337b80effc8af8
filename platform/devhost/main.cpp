// devhost: the device host daemon, one per display and device root. It holds the hot-key
// grabs, injects input, keeps the named events and the touch driver, lays out the device root
// and mirrors the desktop's applications into its Start Menu. One thread polls the X
// connection (in a Wayland session the compositor's instead), the listening socket, the
// clients and the mirror's inotify; signals only set a flag through a pipe.
//
//   devhost [-v] [--log FILE] [--help] [--version]
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "devhost_link.h"
#include "evdev_host.h"
#include "host.h"
#include "key_watch.h"
#include "plat/paths.h"
#include "plat/process.h"
#include "plat/sync.h"
#include "plat/window.h"
#include "session.h"
#include "session_check.h"
#include "wayland_input.h"

#if __has_include("touch_host.h")
#include "touch_host.h"
#define DEVHOST_HAS_TOUCH 1
#endif

namespace devhost {

namespace {

int signalPipe[2] = {-1, -1};
std::string socketFile;

// X errors of the host's own connection (the touch host's is another one). A trap counts only
// errors of requests sent after it began, so a failure of a request sent earlier without
// waiting (a hot key's message) never reads as the failure of a later grab; those are kept by
// serial for whoever sent them.
::Display* hostDisplay = nullptr;
unsigned long trapFrom = 0;
int lastXError = 0;
std::vector<unsigned long> failedSerials;

void onSignal(int) {
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &c, 1);
}

int onXError(::Display* dpy, XErrorEvent* e) {
    if (dpy != hostDisplay) return 0;
    if (e->serial >= trapFrom) lastXError = e->error_code;
    // Bounded: nobody may be asking for them (a trap already saw them).
    if (failedSerials.size() < 4096) failedSerials.push_back(e->serial);
    return 0;
}

void leaveRuntimeFolder();

int onXIOError(::Display*) {
    std::fprintf(stderr, "devhost: lost the X display\n");
    leaveRuntimeFolder();
    _exit(1);
}

void usage() {
    std::printf(
        "usage: devhost [-v] [--log FILE] [--help] [--version] | devhost --check\n"
        "The device host of one display ($DISPLAY, or $WAYLAND_DISPLAY in a Wayland session)\n"
        "and device root ($KW_DEVICE_ROOT):\n"
        "hot keys, input injection, named events, the touch driver, and the desktop's\n"
        "applications mirrored into the Start Menu.\n"
        "  -v         log the requests, and the buttons hot keys hold, to stderr (never\n"
        "             another key, nor a key injected or typed)\n"
        "  --log FILE once this is the display's device host, write stderr to FILE\n"
        "             (the previous one kept as FILE.1); \"ready on\" also goes to the\n"
        "             first stderr\n"
        "  --check    say what this session is and what works in it, with the step that\n"
        "             enables each missing part, and end\n");
}

// One device host per display and device root: the lock "devhost.lock", held for the
// process's life. The socket "devhost.sock" is made only while it is held, so a clean may
// take a socket whose lock is free for one a crashed host left behind.
plat::Mutex instanceLock;

bool takeInstanceLock() {
    bool alreadyExists = false;
    instanceLock = plat::createMutex(u"devhost", alreadyExists);
    if (!plat::isValid(instanceLock)) {
        std::fprintf(stderr, "devhost: cannot open %s/devhost.lock: %s\n",
                     plat::runtimeDir().c_str(), std::strerror(errno));
        return false;
    }
    if (alreadyExists) {
        const char* display = std::getenv(
            plat::session() == plat::Session::wayland ? "WAYLAND_DISPLAY" : "DISPLAY");
        std::fprintf(stderr,
                     "devhost: another device host already runs for display %s and device "
                     "root %s\n",
                     display ? display : "", plat::deviceRoot().c_str());
        plat::closeMutex(instanceLock);
        return false;
    }
    return true;
}

// The log is taken only by the display's one host: a second one, refused, must not empty the
// log the first is writing. What came before goes to the first stderr, and so does the line
// "ready on", which tells a starter that the host serves.
int startStderr = -1;

bool takeLog(const std::string& path) {
    // The previous session's log stays beside the new one.
    ::rename(path.c_str(), (path + ".1").c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "devhost: cannot write the log %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    std::fflush(stderr);
    startStderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    return true;
}

void tellStarter(const std::string& line) {
    if (startStderr < 0) return;
    std::string text = "devhost: " + line + "\n";
    [[maybe_unused]] ssize_t n = ::write(startStderr, text.data(), text.size());
    ::close(startStderr);
    startStderr = -1;
}

// What this host made in the runtime folder goes when it ends (it leaves with _exit).
void leaveRuntimeFolder() {
    if (!socketFile.empty()) ::unlink(socketFile.c_str());
    plat::closeMutex(instanceLock);
    plat::leaveRuntimeFolders();
}

// The socket is bound under a temporary name and renamed once it listens: a program that
// watches the runtime folder for the name can connect as soon as it appears.
int listenOn(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string staging = path + ".new";
    if (staging.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, staging.c_str(), staging.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    ::unlink(staging.c_str());  // left by a host that died; we hold the lock
    mode_t old = ::umask(0077);
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              ::chmod(staging.c_str(), 0600) == 0 && ::listen(fd, 64) == 0 &&
              ::rename(staging.c_str(), path.c_str()) == 0;
    ::umask(old);
    if (!ok) {
        ::unlink(staging.c_str());
        ::close(fd);
        return -1;
    }
    return fd;
}

// The peer's process (0 when the connection cannot tell) when it runs as our user, else -1.
long samePeerUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid())
        return -1;
    return cred.pid > 0 ? cred.pid : 0;
}

// Connections at once: kMaxConnections, fewer where the descriptor limit leaves less room
// beside the host's own descriptors (devices, the display, the mirror's folders).
std::size_t connectionLimit() {
    constexpr rlim_t kOwnDescriptors = 64;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kMaxConnections;
    rlim_t room = limit.rlim_cur > 2 * kOwnDescriptors ? limit.rlim_cur - kOwnDescriptors
                                                       : limit.rlim_cur / 2;
    return std::min<std::size_t>(kMaxConnections, static_cast<std::size_t>(room));
}

void refuse(Host& host, int fd, const char* why) {
    if (!host.refusingSaid) logAlways(std::string("connections refused: ") + why);
    host.refusingSaid = true;
    ::close(fd);
}

// With no descriptor left, a waiting connection cannot be taken and the listening socket
// stays readable: the spare descriptor is given up to take it and close it at once, so the
// loop never spins on it.
void refuseWithoutDescriptor(Host& host) {
    if (host.spareFd < 0) return;
    ::close(host.spareFd);
    int fd = ::accept4(host.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) refuse(host, fd, "no descriptor is left");
    host.spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void acceptClients(Host& host) {
    for (;;) {
        int fd = ::accept4(host.listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR) continue;
            if (errno == EMFILE || errno == ENFILE) refuseWithoutDescriptor(host);
            return;
        }
        long pid = samePeerUser(fd);
        if (pid < 0) {
            logLine(host, "refused a connection of another user");
            ::close(fd);
            continue;
        }
        if (host.clients.size() >= host.maxConnections) {
            refuse(host, fd, ("the user's programs hold " + std::to_string(host.maxConnections) +
                              " connections")
                                 .c_str());
            continue;
        }
        host.refusingSaid = false;
        host.clients[fd].fd = fd;
        host.clients[fd].pid = static_cast<std::uint32_t>(pid);
    }
}

void flushOut(Client& client) {
    while (!client.out.empty()) {
        ssize_t n = ::send(client.fd, client.out.data(), client.out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            client.out.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        client.closing = true;
        client.out.clear();
        return;
    }
    // All read: messages may come again, and a burst's memory goes back.
    client.droppedSaid = false;
    if (client.out.capacity() > kMaxLine) std::string().swap(client.out);
}

// Sends what every client (but skip) has waiting, as far as each takes it without blocking.
void flushAll(Host& host, const Client* skip = nullptr) {
    for (auto& [fd, client] : host.clients)
        if (&client != skip) flushOut(client);
}

void closeForBound(Client& client, const char* what) {
    if (client.closing) return;
    logAlways("connection " + std::to_string(client.fd) + " of process " +
              std::to_string(client.pid) + " " + what + ": closed");
    client.closing = true;
}

// Serves whole lines; a waiting event handle takes no further request until its wait ends, nor
// a connection whose answer waits for the X server.
// What stays unserved is a part of a line, or lines sent during a wait: neither is ever
// longer than a line.
void serveLines(Host& host, Client& client) {
    std::size_t at = 0;
    while (!client.waiting && !client.settling && !client.closing) {
        auto nl = client.in.find('\n', at);
        if (nl == std::string::npos) break;
        std::string line = client.in.substr(at, nl - at);
        at = nl + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        handleRequest(host, client, line);
    }
    client.in.erase(0, at);
    if (client.in.size() > kMaxLine) closeForBound(client, "sent a line longer than any request");
    if (client.in.empty() && client.in.capacity() > kMaxLine) std::string().swap(client.in);
}

// Reads what a connection sent, a little at a time (16 KiB a wake), serving each part before
// the next: a peer that sends without pause neither holds the loop nor makes the host store it.
void readClient(Host& host, Client& client) {
    constexpr int kReadsPerWake = 4;
    char buf[4096];
    for (int reads = 0; reads < kReadsPerWake && !client.closing; ++reads) {
        ssize_t n = ::recv(client.fd, buf, sizeof buf, 0);
        if (n > 0) {
            client.in.append(buf, static_cast<std::size_t>(n));
            serveLines(host, client);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        client.closing = true;
        break;
    }
    // Replies go out at once: the client waits on them, and the rest of the loop may spend
    // a round trip to the X server (held keys) first. What a request posted to other
    // clients' windows goes first, so a post answered OK has reached the window's owner even
    // if the host ends next (its compositor going away).
    flushAll(host, &client);
    flushOut(client);
}

void closeClient(Host& host, int fd) {
    auto it = host.clients.find(fd);
    if (it == host.clients.end()) return;
    closeClientEvent(host, it->second);
    releaseKeysOf(host, it->second);
    dropOwner(host, fd);
    dropWindowsOf(host, fd);
    ::close(fd);
    host.clients.erase(it);
}

void closeFinished(Host& host) {
    std::vector<int> gone;
    for (const auto& [fd, client] : host.clients)
        if (client.closing) gone.push_back(fd);
    for (int fd : gone) closeClient(host, fd);
}

// The shorter of timeout (-1: none) and the time until deadline.
int untilDeadline(int timeout, Clock::time_point deadline, Clock::time_point now) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    int t = static_cast<int>(std::clamp<long long>(ms, 0, 1 << 30));
    return timeout < 0 ? t : std::min(timeout, t);
}

// Reads the clients whose poll result has any of these events (the first four are ours).
void serveClients(Host& host, const std::vector<pollfd>& fds, short events) {
    for (std::size_t i = 4; i < fds.size(); ++i) {
        auto it = host.clients.find(fds[i].fd);
        if (it == host.clients.end() || it->second.closing || !(fds[i].revents & events)) continue;
        readClient(host, it->second);
    }
}

int pollTimeout(const Host& host) {
    int timeout = -1;
    auto now = Clock::now();
    for (const auto& [fd, client] : host.clients)
        if (client.waiting && !client.waitForever) timeout = untilDeadline(timeout, client.deadline, now);
    if (needsPolling(host)) timeout = timeout < 0 ? 15 : std::min(timeout, 15);
    if (host.mirrorPending) timeout = untilDeadline(timeout, host.mirrorDue, now);
    return evdevPollTimeout(host, timeout);
}

void runLoop(Host& host) {
    for (;;) {
        // Reading the events flushes what the host sent as well (a flush alone would read too).
        // Events a round trip read change key state too: told before the host sleeps.
        if (host.dpy) serveXEvents(host);
        tellWatchedKeys(host);
        flushAll(host);
        std::vector<pollfd> fds{{signalPipe[0], POLLIN, 0},
                                {host.dpy ? ConnectionNumber(host.dpy) : -1, POLLIN, 0},
                                {host.listenFd, POLLIN, 0},
                                {host.mirrorFd, POLLIN, 0}};
        for (const auto& [fd, client] : host.clients)
            fds.push_back({fd, static_cast<short>(client.out.empty() ? POLLIN : POLLIN | POLLOUT), 0});
        addEvdevPollFds(host, fds);
        if (host.wayland) {
            addWaylandPollFds(host, fds);
#ifdef DEVHOST_HAS_TOUCH
            fds.push_back({touchSampleFd(host), POLLIN, 0});
#endif
        }
        int r = ::poll(fds.data(), fds.size(), pollTimeout(host));
        if (r < 0 && errno != EINTR) return;
        if (fds[0].revents) return;  // SIGTERM, SIGHUP, SIGINT
        if (fds[2].revents & POLLIN) acceptClients(host);
        if (fds[3].revents & POLLIN) mirrorReadEvents(host);
        // A program that died lets go of its keys before any key event that came meanwhile
        // is routed: that key belongs to whoever has the focus now. The buttons come before
        // the other programs' requests, so no flood of requests delays a press.
        serveClients(host, fds, POLLHUP | POLLERR);
        closeFinished(host);
        serveEvdevButtons(host, fds);
        serveClients(host, fds, POLLIN);
        // Events a request's round trip read come at the loop's top; only new ones are read here.
        if (host.dpy && (fds[1].revents & POLLIN)) serveXEvents(host);
        if (host.wayland) {
#ifdef DEVHOST_HAS_TOUCH
            serveTouchSamples(host);
#endif
            // The session is over: a user's programs end with their compositor.
            if (std::string why; !serveWayland(host, why)) {
                std::fprintf(stderr, "devhost: the Wayland compositor went away (%s)\n",
                             why.c_str());
                flushAll(host);  // messages already posted still reach their windows
                return;
            }
        }
        expireWaits(host);
        mirrorIfDue(host);
        if (needsPolling(host)) pollHeldKeys(host);
        tellWatchedKeys(host);  // with the hot keys it follows, in one write
        for (auto& [fd, client] : host.clients) {
            flushOut(client);
            serveLines(host, client);  // lines that waited behind a finished wait
            flushOut(client);
        }
        closeFinished(host);
    }
}

bool startX(Host& host) {
    XInitThreads();  // the touch host calls Xlib from its own threads
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onXIOError);
    host.dpy = XOpenDisplay(nullptr);
    if (!host.dpy) {
        std::fprintf(stderr, "devhost: %s\n", plat::displayServerProblem().c_str());
        return false;
    }
    hostDisplay = host.dpy;
    host.root = DefaultRootWindow(host.dpy);
    host.kwMessage = XInternAtom(host.dpy, "_KW_MESSAGE", False);
    return true;
}

}  // namespace

void serveXEvents(Host& host) {
    while (XPending(host.dpy) > 0) {
        XEvent e;
        XNextEvent(host.dpy, &e);
        handleXEvent(host, e);
    }
    settleXMessages(host);
    settleAnswers(host);
}

void trapErrors(Host& host) {
    trapFrom = NextRequest(host.dpy);
    lastXError = 0;
}
int trappedError(Host&) { return lastXError; }

std::vector<unsigned long> takeFailedSerials(Host&) { return std::exchange(failedSerials, {}); }

void reply(Host&, Client& client, const std::string& line) {
    if (client.closing) return;
    client.out += line;
    client.out += '\n';
    // Posted messages stop at kMaxUnread: what lies beyond are replies the peer never reads.
    if (client.out.size() > kMaxUnread + kMaxReplyBacklog) {
        closeForBound(client, "reads none of its replies");
        client.out.clear();
    }
}

void logLine(const Host& host, const std::string& line) {
    if (host.verbose) logAlways(line);
}

void logAlways(const std::string& line) {
    // More than any session writes; a host asked about in a loop stops here.
    constexpr std::size_t kMaxLogBytes = 4 << 20;
    static std::size_t written = 0;
    if (written > kMaxLogBytes) return;
    written += line.size() + 10;
    if (written > kMaxLogBytes) {
        std::fprintf(stderr, "devhost: the log is full: nothing more is written\n");
        return;
    }
    std::fprintf(stderr, "devhost: %s\n", line.c_str());
}

int run(int argc, char** argv) {
    Host host;
    std::string logFile;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-v") {
            host.verbose = true;
        } else if (arg == "--log" && i + 1 < argc) {
            logFile = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else if (arg == "--check" && argc == 2) {
            return runSessionCheck();
        } else if (arg == "--version") {
            std::printf("devhost 2.10\n");
            return 0;
        } else {
            std::fprintf(stderr, "devhost: unknown argument %s\n", arg.c_str());
            usage();
            return 2;
        }
    }
    plat::initCommandLine(argc, argv);
    host.wayland = plat::session() == plat::Session::wayland;
    if (!host.wayland && !startX(host)) return 1;
    if (!takeInstanceLock()) return 1;
    if (!logFile.empty() && !takeLog(logFile)) {
        leaveRuntimeFolder();
        return 1;
    }
    // A second host never touches the compositor: its virtual devices would reach the seat.
    if (host.wayland && !startWayland(host)) {
        leaveRuntimeFolder();
        return 1;
    }
    socketFile = plat::devhost::socketPath();
    host.listenFd = listenOn(socketFile);
    if (host.listenFd < 0) {
        std::fprintf(stderr, "devhost: cannot listen on %s: %s\n", socketFile.c_str(),
                     std::strerror(errno));
        return 1;
    }
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    // A logout ends the session's programs with SIGTERM, or SIGHUP where the session's
    // terminal goes: either is a clean end.
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    host.maxConnections = connectionLimit();
    host.spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (host.verbose)
        logAlways("verbose: requests and the buttons that hot keys hold are logged; other keys, "
                  "injected keys and taps never are");

    provisionDeviceRoot(host);
    mirrorStart(host);
    if (!host.wayland) {
        brokerStart(host);
        startSettling(host);
    }
    startEvdevButtons(host);
#ifdef DEVHOST_HAS_TOUCH
    if (!startTouchHost(host)) logLine(host, "no touch driver");
#endif
    // Said whatever the log level: a session script waits for it.
    logAlways("ready on " + socketFile);
    tellStarter("ready on " + socketFile);
    runLoop(host);

    // Keys down go up before the host lets go: those its connections injected and those its
    // devices passed on; holders asking for a release get it while their links still stand.
    for (auto& [fd, client] : host.clients) releaseKeysOf(host, client);
    releaseEvdevButtons(host);
    flushAll(host);
    ungrabAll(host);
    if (host.wayland) stopWayland(host);
    ::close(host.listenFd);
    for (auto& [fd, client] : host.clients) ::close(fd);
    leaveRuntimeFolder();
    logAlways("stopped");
    // The touch host's threads may still use the display: leave without tearing it down.
    std::fflush(stderr);
    _exit(0);
}

}  // namespace devhost

int main(int argc, char** argv) { return devhost::run(argc, argv); }
