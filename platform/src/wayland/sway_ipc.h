// Internal: sway's IPC, the compositor's own socket ($SWAYSOCK) that tells what Wayland does
// not: the process id of each window, its outputs by name, and commands such as an output's
// transform or power. Messages are framed as sway documents it (i3-compatible): the magic
// "i3-ipc", the payload's length and the message type (32 bits each, native byte order), then
// the JSON payload.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace plat::wayland {

inline constexpr std::uint32_t kIpcRunCommand = 0;
inline constexpr std::uint32_t kIpcSubscribe = 2;
inline constexpr std::uint32_t kIpcGetOutputs = 3;
inline constexpr std::uint32_t kIpcGetTree = 4;
inline constexpr std::uint32_t kIpcGetVersion = 7;
// Events carry the high bit; a window event is event 3.
inline constexpr std::uint32_t kIpcEventBit = 0x80000000;
inline constexpr std::uint32_t kIpcWindowEvent = kIpcEventBit | 3;
// A larger payload is refused as malformed (a tree of thousands of windows stays far below).
inline constexpr std::uint32_t kIpcMaxPayload = 64u << 20;

std::string encodeIpcMessage(std::uint32_t type, std::string_view payload);

struct IpcMessage {
    std::uint32_t type = 0;
    std::string payload;
};
enum class IpcDecode { complete, incomplete, malformed };
// Takes the first message off the front of buffer when it has arrived whole.
IpcDecode takeIpcMessage(std::string& buffer, IpcMessage& message);

// The IPC socket of the session's sway ($SWAYSOCK); empty outside sway.
std::string swaySocket();
// Connects to an IPC socket; -1 when nothing listens there.
int connectIpc(const std::string& socket);
// One request on a connection of its own: its reply's payload. false when sway cannot be
// reached, or does not answer whole within timeoutMs.
bool swayRequest(const std::string& socket, std::uint32_t type, std::string_view payload,
                 std::string& reply, int timeoutMs = 2000);
// Runs commands; true when sway reports every one of them done.
bool swayCommand(const std::string& socket, const std::string& command);

// A connection that receives events: subscribed on opening, then read without blocking.
struct IpcEvents {
    int fd = -1;
    std::string pending;  // bytes of a message still arriving
};
// Subscribes to the events named (a JSON array text, e.g. ["window"]); false when sway
// cannot be reached or refuses.
bool openIpcEvents(IpcEvents& events, const std::string& socket, std::string_view names);
void closeIpcEvents(IpcEvents& events);
// Reads what is waiting and calls onEvent for each whole event. false when the connection
// ended or sent something malformed (it is closed then).
template <typename OnEvent>
bool readIpcEvents(IpcEvents& events, OnEvent onEvent);
bool fillIpcEvents(IpcEvents& events);  // reads what is waiting into pending

template <typename OnEvent>
bool readIpcEvents(IpcEvents& events, OnEvent onEvent) {
    bool alive = fillIpcEvents(events);
    IpcMessage m;
    for (;;) {
        IpcDecode d = takeIpcMessage(events.pending, m);
        if (d == IpcDecode::incomplete) break;
        if (d == IpcDecode::malformed) {
            closeIpcEvents(events);
            return false;
        }
        if (m.type & kIpcEventBit) onEvent(m);
    }
    if (!alive) closeIpcEvents(events);
    return alive;
}

}  // namespace plat::wayland
