// The device host's request lines (the protocol in platform/src/devhost_link.h) read into one
// plain record, strictly: the right number of words, whole decimal numbers that fit their
// field, hex words of at most their length. Nothing here touches the host, so every form can
// be checked on its own, and what reaches the host's parts is already valid.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace devhost {

enum class RequestKind {
    ping,
    hotKey,      // window id modifiers vk [since]
    unHotKey,    // window id
    unregFunc1,  // modifiers vk
    hotKeys,
    keybd,       // vk flags
    postKeybd,   // vk flags ch
    mouse,       // flags dx dy
    keyState,    // vk
    event,       // name manualReset initialState
    set,
    reset,
    wait,        // timeoutMs
    window,      // window parent className title
    unWindow,    // window
    title,       // window title
    findWindow,  // className [title]
    windowInfo,  // window
    post,        // window message wParam lParam
    messages,
    keyWatch,    // vk
};

struct Request {
    RequestKind kind = RequestKind::ping;
    std::uint32_t window = 0, id = 0, modifiers = 0, vk = 0, flags = 0, ch = 0;
    std::uint32_t parent = 0, message = 0, wParam = 0, lParam = 0, timeoutMs = 0;
    std::int32_t dx = 0, dy = 0;
    std::int64_t since = 0;  // 0 when not given
    std::string name, className, title;  // UTF-8
    bool hasTitle = false;
    bool manualReset = false, initialState = false;
};

// The longest event name, in UTF-8 bytes.
constexpr std::size_t kMaxEventName = 1024;

// nullopt for a line that is none of the requests (it is answered "ERR").
std::optional<Request> parseRequest(std::string_view line);

// The request's kind as it is written on the line, for the log.
const char* requestName(RequestKind kind);

}  // namespace devhost
