// Device paths on the host: where the device root lies, how a "\"-path becomes a host path
// (letter case ignored, as on the device), and the per-user runtime folder for locks,
// sockets and shared objects.
#include "plat/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "display_identity.h"
#include "hash.h"
#include "plat/text.h"
#include "runtime_folder.h"
#include "session.h"

namespace plat {
namespace {

std::string envOr(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string stripTrailingSlashes(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string makeAbsolute(const std::string& p) {
    if (!p.empty() && p[0] == '/') return p;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return "/" + p;
    return std::string(cwd) + "/" + p;
}

bool existsExactly(const std::string& host) {
    struct stat st;
    return lstat(host.c_str(), &st) == 0;
}

// The host path of a device path without "." or ".." components when it exists with the exact
// case; every component then exists exactly, so component-wise resolution gives the same path.
std::optional<std::string> existingExactPath(const std::string& root, std::u16string_view path) {
    std::string out = root;
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && path[end] != u'\\' && path[end] != u'/') ++end;
        std::u16string_view part = path.substr(start, end - start);
        if (part == u"." || part == u"..") return std::nullopt;
        if (!part.empty()) {
            out += '/';
            out += toUtf8(part);
        }
        start = end + 1;
    }
    if (!existsExactly(out)) return std::nullopt;
    return out;
}

// The entry of folder whose name equals name without regard to case; empty when none.
// Several matches (possible on a case-sensitive host) resolve to the first in byte order,
// so the choice is stable.
std::string findNoCase(const std::string& folder, const std::string& name) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return {};
    std::u16string wanted = fromUtf8(name);
    std::string best;
    while (dirent* e = readdir(dir)) {
        std::string entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        if (equalsNoCase(fromUtf8(entry), wanted) && (best.empty() || entry < best)) best = entry;
    }
    closedir(dir);
    return best;
}

std::vector<std::u16string> splitDevicePath(std::u16string_view path) {
    std::vector<std::u16string> parts;
    std::u16string current;
    for (char16_t c : path) {
        if (c == u'\\' || c == u'/') {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts.push_back(current);
    return parts;
}

// A folder of ours for shared objects must be a real folder owned by us that nobody else can
// write; created 0700 when missing.
bool ensurePrivateDir(const std::string& dir) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

}  // namespace

std::string deviceRoot() {
    std::string root = envOr("KW_DEVICE_ROOT");
    if (root.empty()) {
        std::string data = envOr("XDG_DATA_HOME");
        if (data.empty() || data[0] != '/') {
            std::string home = envOr("HOME");
            data = (home.empty() ? std::string("/tmp") : home) + "/.local/share";
        }
        root = data + "/keywarden/device";
    }
    return stripTrailingSlashes(makeAbsolute(root));
}

std::optional<std::string> hostPath(std::u16string_view path) {
    if (path.empty() || path.size() >= kMaxPath) return std::nullopt;
    if (path.find(u'\0') != std::u16string_view::npos) return std::nullopt;
    if (path[0] == u'/') return toUtf8(path);
    if (path[0] != u'\\') return std::nullopt;

    const std::string root = deviceRoot();
    // Most paths name something that exists with the exact case: one lstat of the whole path
    // then stands for the lstat of each component below.
    if (auto exact = existingExactPath(root, path)) return exact;

    // Resolve component by component; ".." may not climb above the root.
    std::vector<std::string> resolved;
    bool resolving = true;  // false once a component is missing: the rest stays as given
    for (const std::u16string& part : splitDevicePath(path.substr(1))) {
        if (part.empty() || part == u".") continue;
        if (part == u"..") {
            if (resolved.empty()) return std::nullopt;
            resolved.pop_back();
            continue;
        }
        std::string name = toUtf8(part);
        std::string folder = root;
        for (const auto& r : resolved) folder += "/" + r;
        if (resolving && !existsExactly(folder + "/" + name)) {
            std::string match = findNoCase(folder, name);
            if (match.empty())
                resolving = false;
            else
                name = match;
        }
        resolved.push_back(name);
    }
    std::string out = root;
    for (const auto& r : resolved) out += "/" + r;
    return out;
}

std::u16string devicePath(std::string_view host) {
    const std::string root = deviceRoot();
    if (host == root) return u"\\";
    if (host.size() > root.size() && host.substr(0, root.size()) == root &&
        host[root.size()] == '/') {
        std::u16string out = fromUtf8(host.substr(root.size()));
        for (auto& c : out)
            if (c == u'/') c = u'\\';
        return out;
    }
    return fromUtf8(host);
}

std::string runtimeDir() {
    std::string base = envOr("XDG_RUNTIME_DIR");
    if (base.empty() || base[0] != '/') {
        base = "/tmp/keywarden-" + std::to_string(geteuid());
        if (!ensurePrivateDir(base)) return {};
    }
    std::string root = deviceRoot();
    if (char* real = realpath(root.c_str(), nullptr)) {
        root = real;
        std::free(real);
    }
    // One host per device root and display server, however the server's name is spelled.
    std::string key = root;
    key += '\0';
    key += session() == Session::wayland
               ? detail::waylandDisplayIdentity(envOr("WAYLAND_DISPLAY"), envOr("XDG_RUNTIME_DIR"))
               : detail::x11DisplayIdentity(envOr("DISPLAY"));
    std::string dir = stripTrailingSlashes(base) + "/kw-" + detail::hex16(detail::stableHash(key));
    if (!ensurePrivateDir(dir)) return {};
    detail::noteRuntimeFolder(dir);
    return dir;
}

}  // namespace plat
