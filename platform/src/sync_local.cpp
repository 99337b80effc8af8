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

bool isPrivate(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

Mutex createMutex(std::u16string_view name, bool& alreadyExists) {
    alreadyExists = false;
    std::string dir = runtimeDir();
    if (dir.empty()) return {};
    std::string path = dir + "/" + safeName(name) + ".lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return {};
    if (!isPrivate(fd)) {
        ::close(fd);
        return {};
    }
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) {
            alreadyExists = true;
            break;
        }
        ::close(fd);
        return {};
    }
    return Mutex{fd};
}

void closeMutex(Mutex& m) {
    if (isValid(m)) ::close(m.fd);
    m.fd = -1;
}

// The segment lives as long as some process uses it, as on the handheld: every user holds a
// shared lock on "<name>.users" for the rest of its life. Whoever finds no other user starts
// from a fresh zeroed segment, so a state left by programs that have all exited is never
// picked up. "<name>.init" serialises that check with other openers.
namespace {
int lockFile(const std::string& path, int operation) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    while (!isPrivate(fd) || flock(fd, operation) != 0) {
        if (errno == EINTR) continue;
        ::close(fd);
        return -1;
    }
    return fd;
}

void* mapSegment(const std::string& shmName, std::size_t size, bool fresh) {
    if (fresh) shm_unlink(shmName.c_str());
    int fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat st;
    // A new object has size 0 and grows filled with zeros; a larger one is kept as it is.
    if (!isPrivate(fd) || fstat(fd, &st) != 0 ||
        (static_cast<std::size_t>(st.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0)) {
        ::close(fd);
        return nullptr;
    }
    void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    return mem == MAP_FAILED ? nullptr : mem;
}
}  // namespace

// Segments this process has mapped: a library loaded and freed again and again (as tapShim
// is) gets the same mapping each time instead of a new mapping and descriptor per load.
struct OpenSegment {
    void* mem;
    std::size_t size;
};
std::mutex gSegmentsLock;
std::map<std::string, OpenSegment> gSegments;

void* openSharedSegment(std::u16string_view name, std::size_t size) {
    if (size == 0) return nullptr;
    std::string dir = runtimeDir();
    if (dir.empty()) return nullptr;
    std::string base = dir + "/" + safeName(name);
    std::string shmName = "/kw-" + detail::hex16(detail::stableHash(dir)) + "-" + safeName(name);
    std::lock_guard guard(gSegmentsLock);
    if (auto it = gSegments.find(shmName); it != gSegments.end() && it->second.size >= size)
        return it->second.mem;

    int init = lockFile(base + ".init", LOCK_EX);
    if (init < 0) return nullptr;
    int users = lockFile(base + ".users", LOCK_EX | LOCK_NB);
    bool fresh = users >= 0;
    if (!fresh) users = lockFile(base + ".users", LOCK_SH);
    void* mem = nullptr;
    if (users >= 0) {
        mem = mapSegment(shmName, size, fresh);
        // Stay a user while the process runs (the descriptor is kept on purpose).
        if (!mem || flock(users, LOCK_SH) != 0) {
            ::close(users);
            if (mem) munmap(mem, size);
            mem = nullptr;
        }
    }
    ::close(init);
    if (mem) gSegments[shmName] = {mem, size};
    return mem;
}

}  // namespace plat
