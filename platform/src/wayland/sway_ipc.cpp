#include "sway_ipc.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "json.h"

namespace plat::wayland {

namespace {

constexpr std::string_view kMagic = "i3-ipc";
constexpr std::size_t kHeaderSize = kMagic.size() + 8;

bool writeAll(int fd, std::string_view bytes, int timeoutMs) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd out{fd, POLLOUT, 0};
            if (poll(&out, 1, timeoutMs) <= 0) return false;
            continue;
        }
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The first whole reply (not an event); what arrived after it stays in buffer.
bool readReply(int fd, std::string& buffer, std::string& reply, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char chunk[65536];
    for (;;) {
        IpcMessage m;
        IpcDecode d = takeIpcMessage(buffer, m);
        if (d == IpcDecode::malformed) return false;
        if (d == IpcDecode::complete) {
            if (m.type & kIpcEventBit) continue;
            reply = std::move(m.payload);
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd in{fd, POLLIN, 0};
        if (poll(&in, 1, static_cast<int>(left)) <= 0) return false;
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string encodeIpcMessage(std::uint32_t type, std::string_view payload) {
    std::string message(kMagic);
    std::uint32_t header[2] = {static_cast<std::uint32_t>(payload.size()), type};
    message.append(reinterpret_cast<const char*>(header), sizeof header);
    message.append(payload);
    return message;
}

IpcDecode takeIpcMessage(std::string& buffer, IpcMessage& message) {
    std::size_t known = std::min(buffer.size(), kMagic.size());
    if (buffer.compare(0, known, kMagic.substr(0, known)) != 0) return IpcDecode::malformed;
    if (buffer.size() < kHeaderSize) return IpcDecode::incomplete;
    std::uint32_t header[2];
    std::memcpy(header, buffer.data() + kMagic.size(), sizeof header);
    if (header[0] > kIpcMaxPayload) return IpcDecode::malformed;
    if (buffer.size() - kHeaderSize < header[0]) return IpcDecode::incomplete;
    message.type = header[1];
    message.payload.assign(buffer, kHeaderSize, header[0]);
    buffer.erase(0, kHeaderSize + header[0]);
    return IpcDecode::complete;
}

std::string swaySocket() {
    const char* path = std::getenv("SWAYSOCK");
    return path && *path ? path : "";
}

int connectIpc(const std::string& socket) {
    sockaddr_un addr{};
    if (socket.empty() || socket.size() >= sizeof addr.sun_path) return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socket.c_str(), socket.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool swayRequest(const std::string& socket, std::uint32_t type, std::string_view payload,
                 std::string& reply, int timeoutMs) {
    int fd = connectIpc(socket);
    if (fd < 0) return false;
    std::string buffer;
    bool ok = writeAll(fd, encodeIpcMessage(type, payload), timeoutMs) &&
              readReply(fd, buffer, reply, timeoutMs);
    ::close(fd);
    return ok;
}

bool swayCommand(const std::string& socket, const std::string& command) {
    std::string reply;
    if (!swayRequest(socket, kIpcRunCommand, command, reply)) return false;
    auto results = parseJson(reply);
    if (!results || results->kind != JsonValue::Kind::array || results->items.empty()) return false;
    for (const JsonValue& r : results->items)
        if (!r.boolAt("success")) return false;
    return true;
}

bool openIpcEvents(IpcEvents& events, const std::string& socket, std::string_view names) {
    closeIpcEvents(events);
    events.fd = connectIpc(socket);
    if (events.fd < 0) return false;
    std::string reply;
    if (writeAll(events.fd, encodeIpcMessage(kIpcSubscribe, names), 2000) &&
        readReply(events.fd, events.pending, reply, 2000)) {
        auto result = parseJson(reply);
        if (result && result->boolAt("success")) return true;
    }
    closeIpcEvents(events);
    return false;
}

void closeIpcEvents(IpcEvents& events) {
    if (events.fd >= 0) ::close(events.fd);
    events.fd = -1;
    events.pending.clear();
}

bool fillIpcEvents(IpcEvents& events) {
    if (events.fd < 0) return false;
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(events.fd, chunk, sizeof chunk);
        if (n > 0) {
            events.pending.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

}  // namespace plat::wayland
