// The runtime folder's objects are removed when the last process that uses them has gone:
// a lock file when nobody holds its lock, a segment (with its ".users" and ".init" files)
// when nobody holds its users lock, a server's socket "NAME.sock" when the lock "NAME.lock"
// its server holds while serving is free, and the folder when nothing is left in it. Every
// process cleans the folders it used when it ends; objects of a process that crashed go with
// the next clean.
#include "runtime_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "hash.h"
#include "plat/sync.h"

namespace plat {
namespace detail {
namespace {

struct Noted {
    std::mutex lock;
    std::set<std::string> folders;
};
// Never destroyed: the clean at exit may run after static objects have gone.
Noted& noted() {
    static Noted* n = new Noted;
    return *n;
}

void leaveAtExit() { leaveRuntimeFolders(); }

bool endsWith(const std::string& s, std::string_view tail) {
    return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string stem(const std::string& name, std::string_view tail) {
    return name.substr(0, name.size() - tail.size());
}

bool existsIn(int folderFd, const std::string& name) {
    struct stat st;
    return fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::vector<std::string> entries(int folderFd) {
    std::vector<std::string> out;
    int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return out;
    DIR* d = fdopendir(fd);
    if (!d) {
        ::close(fd);
        return out;
    }
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") out.push_back(name);
    }
    closedir(d);
    return out;
}

// True when nobody holds the lock file's lock (it is left unlocked again).
bool unheld(int folderFd, const std::string& name) {
    int fd = ::openat(folderFd, name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

}  // namespace

void noteRuntimeFolder(const std::string& dir) {
    Noted& n = noted();
    std::lock_guard guard(n.lock);
    if (n.folders.empty()) std::atexit(leaveAtExit);
    n.folders.insert(dir);
}

int lockFolder(const std::string& dir, int operation) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -1;
    while (flock(fd, operation) != 0) {
        if (errno == EINTR) continue;
        ::close(fd);
        return -1;
    }
    return fd;
}

void unlockFolder(int folderFd) {
    if (folderFd >= 0) ::close(folderFd);
}

bool isPrivate(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

int openLockFile(int folderFd, const std::string& name, int operation) {
    int fd = ::openat(folderFd, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    if (!isPrivate(fd)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    while (flock(fd, operation) != 0) {
        if (errno == EINTR) continue;
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

std::string segmentObjectName(const std::string& dir, const std::string& name) {
    return "/kw-" + hex16(stableHash(dir)) + "-" + name;
}

void cleanFolder(const std::string& dir) {
    int folder = lockFolder(dir, LOCK_EX);
    if (folder < 0) return;
    const auto names = entries(folder);
    for (const auto& name : names) {
        if (endsWith(name, ".users") && unheld(folder, name)) {
            std::string base = stem(name, ".users");
            shm_unlink(segmentObjectName(dir, base).c_str());
            unlinkat(folder, name.c_str(), 0);
            unlinkat(folder, (base + ".init").c_str(), 0);
        } else if (endsWith(name, ".lock") && unheld(folder, name)) {
            unlinkat(folder, name.c_str(), 0);
        }
    }
    // A socket outlives its server only when the server crashed: its lock is gone now.
    for (const auto& name : names) {
        if (endsWith(name, ".sock") && !existsIn(folder, stem(name, ".sock") + ".lock"))
            unlinkat(folder, name.c_str(), 0);
        else if (endsWith(name, ".init") && !existsIn(folder, stem(name, ".init") + ".users"))
            unlinkat(folder, name.c_str(), 0);
    }
    rmdir(dir.c_str());  // only when empty; an object someone still uses keeps it
    unlockFolder(folder);
}

}  // namespace detail

void cleanRuntimeFolders() {
    std::set<std::string> folders;
    {
        detail::Noted& n = detail::noted();
        std::lock_guard guard(n.lock);
        folders = n.folders;
    }
    for (const auto& dir : folders) detail::cleanFolder(dir);
}

void leaveRuntimeFolders() {
    detail::endOwnUse();
    cleanRuntimeFolders();
}

}  // namespace plat
