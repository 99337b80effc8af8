// Named mutexes and shared data segments: the named objects that need no device host.
// Mutexes are flock locks on files in the runtime folder (the kernel drops a lock when its
// process dies, so a crashed program never leaves a stale instance behind); segments are POSIX
// shared memory. Both are per user (0600) and per device root and display.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>

#include "hash.h"
#include "plat/paths.h"
#include "plat/sync.h"
#include "plat/text.h"
#include "runtime_folder.h"

namespace plat {
namespace {

// A name made safe for a file or shared-memory name: letters, digits, "._-" stay, every other
// byte becomes "%XX", so distinct names stay distinct.
std::string safeName(std::u16string_view name) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : toUtf8(name)) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '_' || c == '-';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
    // Keep well inside NAME_MAX; a long name is replaced by its hash.
    if (out.size() > 128) out = "h" + detail::hex16(detail::stableHash(out));
    return out;
}

// Runs make(folderFd) with the runtime folder locked shared; `failed` when it cannot be had.
// A clean that removed the folder just before the lock was had leaves it deleted (no links):
// runtimeDir() then makes it again.
template <typename T, typename Make>
T inRuntimeFolder(std::string& dir, T failed, Make make) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        dir = runtimeDir();
        if (dir.empty()) return failed;
        int folder = detail::lockFolder(dir, LOCK_SH);
        if (folder < 0 && errno != ENOENT) return failed;
        struct stat st;
        if (folder < 0 || fstat(folder, &st) != 0 || st.st_nlink == 0) {
            detail::unlockFolder(folder);
            continue;
        }
        auto made = make(folder);
        detail::unlockFolder(folder);
        return made;
    }
    return failed;
}

// Mutexes this process holds: their lock files go when it ends, even when it never closes them.
struct HeldMutex {
    std::string folder;
    std::string file;
};
struct Held {
    std::mutex lock;
    std::map<int, HeldMutex> byFd;
};
// Never destroyed: the clean at exit may run after static objects have gone.
Held& held() {
    static Held* h = new Held;
    return *h;
}

}  // namespace

Mutex createMutex(std::u16string_view name, bool& alreadyExists) {
    alreadyExists = false;
    Mutex m;
    m.fd = inRuntimeFolder(m.folder, -1, [&](int folder) {
        std::string file = safeName(name) + ".lock";
        int fd = detail::openLockFile(folder, file, LOCK_EX | LOCK_NB);
        if (fd < 0 && errno == EWOULDBLOCK) {
            alreadyExists = true;
            fd = ::openat(folder, file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        }
        return fd;
    });
    if (m.fd < 0) m.folder.clear();
    if (m.fd >= 0 && !alreadyExists) {
        Held& h = held();
        std::lock_guard guard(h.lock);
        h.byFd[m.fd] = {m.folder, safeName(name) + ".lock"};
    }
    return m;
}

// The lock file goes with the last handle: a clean removes it once nobody holds it.
void closeMutex(Mutex& m) {
    if (!isValid(m)) return;
    {
        Held& h = held();
        std::lock_guard guard(h.lock);
        h.byFd.erase(m.fd);
    }
    ::close(m.fd);
    m.fd = -1;
    detail::cleanFolder(m.folder);
    m.folder.clear();
}

// The segment lives as long as some process uses it, as on the handheld: every user holds a
// shared lock on "<name>.users" for the rest of its life (or until cleanRuntimeFolders).
// Whoever finds no other user starts from a fresh zeroed segment, so a state left by programs
// that have all exited is never picked up; the last user's clean removes it. "<name>.init"
// serialises that check with other openers.
namespace {
void* mapSegment(const std::string& shmName, std::size_t size, bool fresh) {
    if (fresh) shm_unlink(shmName.c_str());
    int fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat st;
    // A new object has size 0 and grows filled with zeros; a larger one is kept as it is.
    if (!detail::isPrivate(fd) || fstat(fd, &st) != 0 ||
        (static_cast<std::size_t>(st.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0)) {
        ::close(fd);
        return nullptr;
    }
    void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    return mem == MAP_FAILED ? nullptr : mem;
}

// Segments this process has mapped: a library loaded and freed again and again (as tapShim
// is) gets the same mapping each time instead of a new mapping and descriptor per load.
struct OpenSegment {
    void* mem;
    std::size_t size;
    int usersFd;
    std::string folder;
};
struct Segments {
    std::mutex lock;
    std::map<std::string, OpenSegment> open;  // by shared memory name
};
// Never destroyed: the clean at exit may run after static objects have gone.
Segments& segments() {
    static Segments* s = new Segments;
    return *s;
}

struct Opened {
    void* mem = nullptr;
    int usersFd = -1;
};

Opened openSegmentIn(int folder, const std::string& shmName, const std::string& base,
                     std::size_t size) {
    int init = detail::openLockFile(folder, base + ".init", LOCK_EX);
    if (init < 0) return {};
    Opened out;
    out.usersFd = detail::openLockFile(folder, base + ".users", LOCK_EX | LOCK_NB);
    bool fresh = out.usersFd >= 0;
    if (!fresh) out.usersFd = detail::openLockFile(folder, base + ".users", LOCK_SH);
    if (out.usersFd >= 0) {
        out.mem = mapSegment(shmName, size, fresh);
        // Stay a user while the process runs (the descriptor is kept on purpose).
        if (!out.mem || flock(out.usersFd, LOCK_SH) != 0) {
            ::close(out.usersFd);
            if (out.mem) munmap(out.mem, size);
            out = {};
        }
    }
    ::close(init);
    return out;
}
}  // namespace

void* openSharedSegment(std::u16string_view name, std::size_t size) {
    if (size == 0) return nullptr;
    const std::string base = safeName(name);
    Segments& s = segments();
    std::lock_guard guard(s.lock);
    std::string dir = runtimeDir();
    if (dir.empty()) return nullptr;
    std::string shmName = detail::segmentObjectName(dir, base);
    if (auto it = s.open.find(shmName); it != s.open.end() && it->second.size >= size)
        return it->second.mem;

    Opened got = inRuntimeFolder(dir, Opened{}, [&](int folder) {
        return openSegmentIn(folder, detail::segmentObjectName(dir, base), base, size);
    });
    if (!got.mem) return nullptr;
    shmName = detail::segmentObjectName(dir, base);
    if (auto it = s.open.find(shmName); it != s.open.end()) ::close(it->second.usersFd);
    s.open[shmName] = {got.mem, size, got.usersFd, dir};
    return got.mem;
}

namespace detail {
void endOwnUse() {
    {
        Segments& s = segments();
        std::lock_guard guard(s.lock);
        for (auto& [shmName, seg] : s.open) {
            ::close(seg.usersFd);
            struct stat st;
            if (stat(seg.folder.c_str(), &st) != 0 && errno == ENOENT) shm_unlink(shmName.c_str());
        }
        s.open.clear();
    }
    // A held lock ends with the process anyway; its file goes now, while the name is still
    // ours (the same file) and no other process is making an object in the folder.
    Held& h = held();
    std::lock_guard guard(h.lock);
    for (const auto& [fd, mutex] : h.byFd) {
        int folder = lockFolder(mutex.folder, LOCK_EX);
        if (folder < 0) continue;
        struct stat mine, named;
        bool same = fstat(fd, &mine) == 0 &&
                    fstatat(folder, mutex.file.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                    mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
        if (same)
            unlinkat(folder, mutex.file.c_str(), 0);
        unlockFolder(folder);
    }
    h.byFd.clear();
}
}  // namespace detail

}  // namespace plat
