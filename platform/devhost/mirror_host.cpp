// The Start Menu mirror inside the device host: made at start, then kept current by inotify
// on the application folders. A burst of changes (a package installing many entries) is
// served by one sync shortly after its first event.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>

#include "host.h"
#include "plat/paths.h"

namespace devhost {

namespace {

constexpr auto kSettle = std::chrono::milliseconds(100);
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                     IN_ONLYDIR;

// Watches exactly the folders the mirror needs now; folders that went away lose theirs.
// True when a folder is watched that was not before.
bool updateWatches(Host& host) {
    if (host.mirrorFd < 0) return false;
    std::vector<std::string> folders = mirrorWatchFolders(host.mirror);
    for (auto it = host.mirrorWatches.begin(); it != host.mirrorWatches.end();) {
        if (std::find(folders.begin(), folders.end(), it->second) == folders.end()) {
            inotify_rm_watch(host.mirrorFd, it->first);
            it = host.mirrorWatches.erase(it);
        } else {
            ++it;
        }
    }
    bool added = false;
    for (const std::string& folder : folders) {
        int wd = inotify_add_watch(host.mirrorFd, folder.c_str(), kWatchMask);
        if (wd < 0) continue;
        added = added || !host.mirrorWatches.count(wd);
        host.mirrorWatches[wd] = folder;
    }
    return added;
}

// One host writes a device root's Start Menu: two (on two displays) would each take the
// other's new shortcuts for a user's files and write "Name (2)" beside them. The lock file
// stays open while another holds it, so the only close the watch sees is the holder's end.
bool takeMirrorLock(Host& host) {
    if (host.mirrorLocked) return true;
    if (host.mirrorLockFd < 0) {
        std::optional<std::string> windows = plat::hostPath(u"\\Windows");
        if (!windows) return false;
        std::string path = *windows + "/startmenu-mirror.lock";
        host.mirrorLockFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (host.mirrorLockFd < 0) return false;
        if (host.mirrorFd >= 0)
            host.mirrorLockWatch = inotify_add_watch(host.mirrorFd, path.c_str(), IN_CLOSE_WRITE);
    }
    host.mirrorLocked = ::flock(host.mirrorLockFd, LOCK_EX | LOCK_NB) == 0;
    if (host.mirrorLocked && host.mirrorLockWatch >= 0) {
        inotify_rm_watch(host.mirrorFd, host.mirrorLockWatch);
        host.mirrorLockWatch = -1;
    }
    return host.mirrorLocked;
}

void runMirror(Host& host) {
    host.mirrorPending = false;
    if (!takeMirrorLock(host)) {
        logLine(host, "mirror: another device host keeps this Start Menu");
        // Everything is read once this host takes over.
        host.mirrorFull = true;
        host.mirrorChanged.clear();
        return;
    }
    auto start = Clock::now();
    std::vector<std::string> changed;
    changed.swap(host.mirrorChanged);
    MirrorResult r = syncMirror(host.mirror, host.mirrorFull ? nullptr : &changed);
    host.mirrorFull = false;
    // A folder first seen by this sync may have changed between its scan and its watch: one
    // more sync sees what the watch could not.
    if (updateWatches(host)) {
        host.mirrorPending = true;
        host.mirrorFull = true;
        host.mirrorDue = Clock::now();
    }
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    logLine(host, "mirror: " + std::to_string(r.shortcuts) + " shortcuts, " + std::to_string(r.written) +
                      " written, " + std::to_string(r.removed) + " removed in " +
                      std::to_string(us / 1000) + "." + std::to_string(us % 1000 / 100) + " ms");
}

}  // namespace

void mirrorStart(Host& host) {
    host.mirror = mirrorFromEnvironment();
    host.mirror.log = [&host](const std::string& line) { logLine(host, line); };
    host.mirrorFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (host.mirrorFd < 0) logLine(host, "mirror: no inotify; the Start Menu is mirrored at start only");
    runMirror(host);
}

namespace {

// What one event asks for: an entry file read again, or (a folder made, removed or moved, a
// lost queue) every folder read again. Other files of a folder above are no concern.
void noteEvent(Host& host, const inotify_event& e) {
    auto watch = host.mirrorWatches.find(e.wd);
    bool noted = true;
    if (e.wd == host.mirrorLockWatch && e.wd >= 0) {
        host.mirrorFull = true;  // the host that kept the Start Menu may have ended
    } else if (e.mask & IN_Q_OVERFLOW) {
        host.mirrorFull = true;
    } else if (watch == host.mirrorWatches.end() || (e.mask & IN_IGNORED)) {
        noted = false;
    } else if (e.len == 0) {
        host.mirrorFull = true;  // the watched folder itself went or moved
    } else {
        std::string path = watch->second + "/" + e.name;
        bool entry = path.size() > 8 && path.compare(path.size() - 8, 8, ".desktop") == 0;
        if (e.mask & IN_ISDIR)
            host.mirrorFull = true;
        else if (inAppFolder(host.mirror, path) && entry)
            host.mirrorChanged.push_back(path);
        else
            noted = false;
    }
    if (noted && !host.mirrorPending) {
        host.mirrorPending = true;
        host.mirrorDue = Clock::now() + kSettle;
    }
}

}  // namespace

void mirrorReadEvents(Host& host) {
    alignas(inotify_event) char buf[4096];
    for (;;) {
        ssize_t n = ::read(host.mirrorFd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            noteEvent(host, *e);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

void mirrorIfDue(Host& host) {
    if (host.mirrorPending && Clock::now() >= host.mirrorDue) runMirror(host);
}

}  // namespace devhost
