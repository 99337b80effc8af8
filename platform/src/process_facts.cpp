#include "process_facts.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// Enough for the words before a script's name; a longer command line is cut at a whole word.
constexpr std::size_t kMaxCommandLine = 64 * 1024;
constexpr std::size_t kMaxEnvironment = 256 * 1024;
constexpr std::size_t kMaxFlatpakInfo = 64 * 1024;

struct Bytes {
    std::string text;
    bool whole = false;  // the file ended within the bound
};

// At most limit bytes of a regular file below the process's folder.
std::optional<Bytes> readBounded(int dir, const char* name, std::size_t limit) {
    int fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<Bytes> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        Bytes bytes;
        char buffer[4096];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            if (n == 0) {
                bytes.whole = true;
                break;
            }
            bytes.text.append(buffer, static_cast<std::size_t>(n));
            if (bytes.text.size() > limit) break;
        }
        if (bytes.whole || bytes.text.size() > limit) {
            if (bytes.text.size() > limit) bytes.text.resize(limit);
            out = std::move(bytes);
        }
    }
    ::close(fd);
    return out;
}

std::string readLink(int dir, const char* name) {
    std::string path(PATH_MAX, '\0');
    ssize_t n = ::readlinkat(dir, name, path.data(), path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
    path.resize(static_cast<std::size_t>(n));
    return path;
}

// NUL-separated words; of a cut text the last word, which may be cut, is left out.
std::vector<std::string> words(const Bytes& bytes) {
    std::vector<std::string> out;
    std::string_view text = bytes.text;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\0', at);
        if (end == std::string_view::npos && !bytes.whole) break;
        end = std::min(end, text.size());
        out.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

}  // namespace

ProcessFacts readProcessFacts(std::uint32_t processId) {
    ProcessFacts facts;
    if (processId == 0) return facts;
    std::string folder = "/proc/" + std::to_string(processId);
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return facts;
    // A program replaced on disk while it runs is still that program; a deleted working
    // folder places nothing.
    constexpr std::string_view deleted = " (deleted)";
    facts.exe = readLink(dir, "exe");
    if (facts.exe.ends_with(deleted)) facts.exe.resize(facts.exe.size() - deleted.size());
    facts.cwd = readLink(dir, "cwd");
    if (facts.cwd.ends_with(deleted)) facts.cwd.clear();
    if (auto commandLine = readBounded(dir, "cmdline", kMaxCommandLine))
        facts.arguments = words(*commandLine);
    if (auto environment = readBounded(dir, "environ", kMaxEnvironment)) {
        for (const std::string& entry : words(*environment)) {
            if (entry.starts_with("APPIMAGE=")) facts.appImage = entry.substr(9);
            if (entry.starts_with("APPDIR=")) facts.appDir = entry.substr(7);
        }
    }
    // The file in the process's own root, which the sandbox puts there; "root" is the kernel's
    // link to that root, the file itself is never a link followed.
    if (auto info = readBounded(dir, "root/.flatpak-info", kMaxFlatpakInfo); info && info->whole)
        facts.flatpakInfo = std::move(info->text);
    ::close(dir);
    return facts;
}

}  // namespace plat
