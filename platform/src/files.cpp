// Files with the handheld's open modes on POSIX. Linux has no share modes, so every open
// takes a flock (exclusive for share 0, shared for shareRead) without waiting; a conflict
// with an open in any process fails the open, as the handheld would.
#include "plat/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat/paths.h"
#include "plat/text.h"

namespace plat {
namespace {

// O_NONBLOCK: a named pipe or device where a file should be must not block the open (the
// regular-file check comes only after it); on a regular file the flag changes nothing.
int openFlags(Access access, Disposition disposition) {
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (access) {
        case Access::read: flags |= O_RDONLY; break;
        case Access::write: flags |= O_WRONLY; break;
        case Access::readWrite: flags |= O_RDWR; break;
    }
    // CREATE_ALWAYS truncates only once the lock is held (see createFile).
    if (disposition != Disposition::openExisting) flags |= O_CREAT;
    return flags;
}

bool isFolderPath(const std::string& host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Strips a trailing "\*" or "\*.*" pattern: callers may pass either the folder or its search
// pattern.
std::u16string_view folderOfPattern(std::u16string_view folder) {
    for (std::u16string_view suffix : {std::u16string_view(u"\\*.*"), std::u16string_view(u"\\*"),
                                       std::u16string_view(u"/*")}) {
        if (folder.size() > suffix.size() && folder.substr(folder.size() - suffix.size()) == suffix)
            return folder.substr(0, folder.size() - suffix.size());
    }
    return folder;
}

bool lockShared(int fd) {
    while (flock(fd, LOCK_SH | LOCK_NB) != 0)
        if (errno != EINTR) return false;
    return true;
}

// host (the file that path resolved to) with its last component spelt as path gives it.
std::string sameFileRenamed(const std::string& host, std::u16string_view path) {
    std::size_t cut = path.find_last_of(u"\\/");
    std::u16string_view last = cut == std::u16string_view::npos ? path : path.substr(cut + 1);
    std::size_t slash = host.rfind('/');
    if (last.empty() || last == u"." || last == u".." || slash == std::string::npos) return host;
    return host.substr(0, slash + 1) + toUtf8(last);
}

}  // namespace

File createFile(std::u16string_view path, Access access, Share share, Disposition disposition) {
    auto host = hostPath(path);
    if (!host) return {};
    int fd = ::open(host->c_str(), openFlags(access, disposition), 0666);
    if (fd < 0) return {};
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {};
    }
    int lockMode = (share == Share::none ? LOCK_EX : LOCK_SH) | LOCK_NB;
    while (flock(fd, lockMode) != 0) {
        if (errno == EINTR) continue;
        ::close(fd);
        return {};
    }
    if (disposition == Disposition::createAlways && access != Access::read &&
        ftruncate(fd, 0) != 0) {
        ::close(fd);
        return {};
    }
    return File{fd};
}

bool readFile(File f, void* buffer, std::size_t size, std::size_t* read) {
    if (read) *read = 0;
    if (!isValid(f) || (!buffer && size > 0)) return false;
    std::size_t total = 0;
    auto* out = static_cast<char*>(buffer);
    while (total < size) {
        ssize_t n = ::read(f.fd, out + total, size - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
    }
    if (read) *read = total;
    return true;
}

bool writeFile(File f, const void* data, std::size_t size, std::size_t* written) {
    if (written) *written = 0;
    if (!isValid(f) || (!data && size > 0)) return false;
    std::size_t total = 0;
    const auto* in = static_cast<const char*>(data);
    while (total < size) {
        ssize_t n = ::write(f.fd, in + total, size - total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (written) *written = total;
            return false;
        }
        total += static_cast<std::size_t>(n);
    }
    if (written) *written = total;
    return true;
}

bool seekToEnd(File f) { return isValid(f) && lseek(f.fd, 0, SEEK_END) >= 0; }

std::int64_t fileSize(File f) {
    struct stat st;
    if (!isValid(f) || fstat(f.fd, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool flushFile(File f) { return isValid(f) && fsync(f.fd) == 0; }

void closeFile(File& f) {
    if (isValid(f)) ::close(f.fd);  // also releases the share lock
    f.fd = -1;
}

bool deleteFile(std::u16string_view path) {
    auto host = hostPath(path);
    return host && !isFolderPath(*host) && unlink(host->c_str()) == 0;
}

bool fileExists(std::u16string_view path) {
    auto host = hostPath(path);
    struct stat st;
    return host && stat(host->c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool folderExists(std::u16string_view path) {
    auto host = hostPath(path);
    return host && isFolderPath(*host);
}

bool createFolder(std::u16string_view path) {
    auto host = hostPath(path);
    return host && mkdir(host->c_str(), 0777) == 0;
}

bool moveFile(std::u16string_view from, std::u16string_view to, bool replace) {
    auto source = hostPath(from);
    auto target = hostPath(to);
    if (!source || !target) return false;
    // Names are matched without regard to case, so a new name that differs only in letter
    // case resolves to the file itself: the device renames it to the name as given.
    if (*source == *target) target = sameFileRenamed(*target, to);
    if (replace) return ::rename(source->c_str(), target->c_str()) == 0;
    // Never overwrite: the kernel checks and renames in one step.
    if (renameat2(AT_FDCWD, source->c_str(), AT_FDCWD, target->c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without RENAME_NOREPLACE: link fails on an existing target.
    if (::link(source->c_str(), target->c_str()) != 0) return false;
    return unlink(source->c_str()) == 0;
}

// The "mapping" is a private copy of the file's bytes rather than a view of the file: a view
// would raise SIGBUS in the reader if another program truncated the file meanwhile. The copy
// lives on the heap: profile files are small, and a mapping per file costs three system calls
// (and a TLB flush) more than the read itself.
Mapping mapFileReadOnly(std::u16string_view path) {
    auto host = hostPath(path);
    if (!host) return {};
    int fd = ::open(host->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    struct stat st;
    Mapping m;
    // Opened shared for reading: a writer holding the file exclusively refuses us.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && lockShared(fd)) {
        auto length = static_cast<std::size_t>(st.st_size);
        if (auto* mem = static_cast<std::uint8_t*>(std::malloc(length))) {
            std::size_t got = 0;
            if (readFile(File{fd}, mem, length, &got) && got > 0) {
                m.data = mem;
                m.size = got;
            } else {
                std::free(mem);
            }
        }
    }
    ::close(fd);  // also releases the share lock
    return m;
}

void unmapFile(Mapping& m) {
    std::free(const_cast<std::uint8_t*>(m.data));
    m = {};
}

bool listFolder(std::u16string_view folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    auto host = hostPath(folderOfPattern(folder));
    if (!host) return false;
    DIR* dir = opendir(host->c_str());
    if (!dir) return false;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // The directory entry's type spares a stat per entry; a link or an unknown type is
        // looked up, since a link to a folder counts as a folder.
        std::string path = *host + "/" + name;
        bool isLink = e->d_type == DT_LNK;
        struct stat st;
        if (e->d_type == DT_UNKNOWN) isLink = lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        bool isFolder = e->d_type == DT_DIR ||
                        ((isLink || e->d_type == DT_UNKNOWN) && isFolderPath(path));
        entries.push_back({fromUtf8(name), isFolder, isLink});
    }
    closedir(dir);
    // Listing order: by name without regard to case, ties by exact name, so it is the same on
    // every machine whatever order the host file system keeps. Each folded name is made once.
    std::vector<std::pair<std::u16string, std::size_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) keys.emplace_back(toLower(entries[i].name), i);
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first
                                  : entries[a.second].name < entries[b.second].name;
    });
    std::vector<FolderEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto& key : keys) sorted.push_back(std::move(entries[key.second]));
    entries = std::move(sorted);
    return true;
}

}  // namespace plat
