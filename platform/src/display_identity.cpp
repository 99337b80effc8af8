/*
 * Reduces the spellings of a display server to one string key, prefixed "x11:" or "wayland:". An
 * X11 name is tried as a socket path first, then split at its last colon into host and number;
 * what fits neither form is kept verbatim. A Wayland name becomes a path that is resolved through
 * the file system, so its key can depend on whether the socket exists yet.
 */
#include "display_identity.h"

#include <cstdlib>

namespace plat::detail {
namespace {

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The display number of a local socket path ".../.X11-unix/XN"; empty otherwise.
std::string_view socketNumber(std::string_view path) {
    constexpr std::string_view kSocket = "/.X11-unix/X";
    std::size_t at = path.rfind(kSocket);
    if (at == std::string_view::npos) return {};
    std::string_view number = path.substr(at + kSocket.size());
    return allDigits(number) ? number : std::string_view{};
}

// "007" and "7" are one display.
std::string withoutLeadingZeros(std::string_view number) {
    // All zeros, as in "000", leave no nonzero digit to start from, so "0" is given.
    std::size_t nonZero = number.find_first_not_of('0');
    return std::string(nonZero == std::string_view::npos ? "0" : number.substr(nonZero));
}

std::string local(std::string_view number) { return "x11:unix:" + withoutLeadingZeros(number); }

}  // namespace

std::string x11DisplayIdentity(std::string_view display) {
    if (std::string_view n = socketNumber(display); !n.empty()) return local(n);
    // The last colon, because a host may contain colons itself: "::1:0" splits into "::1" and "0".
    std::size_t colon = display.rfind(':');
    if (colon == std::string_view::npos) return "x11:" + std::string(display);
    std::string_view host = display.substr(0, colon);
    std::string_view rest = display.substr(colon + 1);
    // ":0.1" gives "0"; without a dot, find returns npos and substr keeps the whole rest.
    std::string_view number = rest.substr(0, rest.find('.'));
    if (!allDigits(number)) return "x11:" + std::string(display);  // no form we know
    std::string protocol;
    if (std::size_t slash = host.find('/'); slash != std::string_view::npos) {
        protocol = lower(host.substr(0, slash));
        host = host.substr(slash + 1);
    }
    if (!host.empty() && host.back() == ':') host.remove_suffix(1);  // DECnet "host::n"
    bool localSocket = protocol == "unix" || protocol == "local" ||
                       (protocol.empty() && (host.empty() || lower(host) == "unix"));
    if (localSocket) return local(number);
    // The protocol is left out of the key: "tcp/Host:01" becomes "x11:tcp:host:1".
    return "x11:tcp:" + lower(host) + ":" + withoutLeadingZeros(number);
}

std::string waylandDisplayIdentity(std::string_view waylandDisplay, std::string_view runtimeDir) {
    std::string path(waylandDisplay.empty() ? std::string_view("wayland-0") : waylandDisplay);
    if (path[0] != '/') path = std::string(runtimeDir) + "/" + path;
    // realpath allocates the result, hence the free; when it fails, the unresolved path stays the
    // key.
    if (char* real = realpath(path.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    return "wayland:" + path;
}

}  // namespace plat::detail
