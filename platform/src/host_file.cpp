/*
 * Reads small host files whole and tests what kind of thing a path names. The reader opens first
 * and then checks type and size on the open descriptor, so the file it checked is the one it reads
 * even if the path is replaced meanwhile.
 */
#include "host_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

std::optional<std::string> readHostFile(const std::string& path, std::size_t limit) {
    // The type is not known yet: O_NONBLOCK keeps the open of a FIFO without a writer from
    // hanging, and O_NOCTTY keeps a terminal from becoming the controlling one.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= limit) {
        // Room for one byte more than the file has, to see it grow past the limit.
        std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
        std::size_t got = 0;
        for (;;) {
            ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
            if (got == bytes.size()) break;
        }
        // With limit 100 and a file of 100 bytes the buffer holds 101; filling it means the file
        // grew, and nullopt is returned.
        if (got <= limit) text = bytes.substr(0, got);
    }
    ::close(fd);
    return text;
}

bool isHostFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isHostFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace plat
