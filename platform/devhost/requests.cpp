// The device host's request lines (the protocol in platform/src/devhost_link.h): parsed
// strictly, answered with one line each. A line that does not parse gets "ERR".
#include <charconv>
#include <sstream>
#include <vector>

#include "devhost_link.h"
#include "evdev_host.h"
#include "hex_word.h"
#include "host.h"
#include "wayland_input.h"

namespace devhost {

namespace {

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

template <typename T>
bool number(const std::string& text, T& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

template <typename... T>
bool numbers(const std::vector<std::string>& w, T&... values) {
    if (w.size() != sizeof...(T) + 1) return false;
    std::size_t i = 1;
    return (number(w[i++], values) && ...);
}

const char* okOrFail(bool ok) { return ok ? "OK" : "FAIL"; }

bool text(const std::string& word, std::string& value) {
    return plat::fromHexWord(word, value, plat::devhost::kMaxWindowText);
}

// The window requests (windows_host.h); false when the line is none of them.
bool handleWindowRequest(Host& host, Client& client, const std::vector<std::string>& w) {
    const std::string& cmd = w[0];
    std::uint32_t id = 0, parent = 0, message = 0, wParam = 0, lParam = 0;
    std::string cls, title;
    if (cmd == "WINDOW" && w.size() == 5 && number(w[1], id) && number(w[2], parent) &&
        text(w[3], cls) && text(w[4], title)) {
        reply(host, client, okOrFail(registerWindow(host, client, id, parent, cls, title)));
    } else if (cmd == "UNWINDOW" && numbers(w, id)) {
        reply(host, client, okOrFail(unregisterWindow(host, client, id)));
    } else if (cmd == "TITLE" && w.size() == 3 && number(w[1], id) && text(w[2], title)) {
        reply(host, client, okOrFail(setBrokeredTitle(host, client, id, title)));
    } else if (cmd == "FINDWINDOW" && (w.size() == 2 || w.size() == 3) && text(w[1], cls) &&
               (w.size() == 2 || text(w[2], title))) {
        std::optional<std::string> wanted;
        if (w.size() == 3) wanted = title;
        reply(host, client, "OK " + std::to_string(findBrokeredWindow(host, cls, wanted)));
    } else if (cmd == "WINDOWINFO" && numbers(w, id)) {
        const BrokeredWindow* bw = brokeredWindow(host, id);
        reply(host, client, bw ? "OK " + std::to_string(bw->pid) + " " +
                                     std::to_string(bw->parent) + " " +
                                     plat::hexWord(bw->className) + " " + plat::hexWord(bw->title)
                               : "NONE");
    } else if (cmd == "POST" && numbers(w, id, message, wParam, lParam)) {
        reply(host, client, okOrFail(postToWindow(host, id, message, wParam, lParam)));
    } else {
        return false;
    }
    return true;
}

}  // namespace

void handleRequest(Host& host, Client& client, const std::string& line) {
    if (host.verbose) logLine(host, "request " + line);
    std::vector<std::string> w = words(line);
    if (w.empty()) return reply(host, client, "ERR");
    const std::string& cmd = w[0];
    std::uint32_t a = 0, b = 0, c = 0, d = 0;
    std::int32_t x = 0, y = 0;
    std::int64_t since = 0;

    if (cmd == "PING" && w.size() == 1) return reply(host, client, "PONG");
    if (cmd == "HOTKEY" && (numbers(w, a, b, c, d) || (numbers(w, a, b, c, d, since) && since > 0)))
        return reply(host, client, okOrFail(registerHotKey(host, client.fd, a, b, c, d, since)));
    if (cmd == "UNHOTKEY" && numbers(w, a, b))
        return reply(host, client, okOrFail(unregisterHotKey(host, a, b)));
    if (cmd == "UNREGFUNC1" && numbers(w, a, b)) {
        unregisterFunc1(host, a, b);
        return reply(host, client, "OK");
    }
    if (cmd == "HOTKEYS" && w.size() == 1) return reply(host, client, "OK " + listHotKeys(host));
    // Injection: through X, or in a Wayland session through the compositor, where a key that
    // cannot be sent answers FAIL.
    if (cmd == "KEYBD" && numbers(w, a, b)) {
        if (host.wayland) return reply(host, client, okOrFail(waylandKeybd(host, a, b)));
        injectKeybd(host, a, b);
        return reply(host, client, "OK");
    }
    if (cmd == "POSTKEYBD" && numbers(w, a, b, c))
        return reply(host, client, okOrFail(host.wayland ? waylandPostKeybd(host, a, b, c)
                                                         : postKeybd(host, a, b, c)));
    if (cmd == "MOUSE" && numbers(w, a, x, y)) {
        if (host.wayland) return reply(host, client, okOrFail(waylandMouse(host, a, x, y)));
        injectMouse(host, a, x, y);
        return reply(host, client, "OK");
    }
    // X knows the keys it injected itself; without X keybd_event's keys are ours to tell.
    if (cmd == "KEYSTATE" && numbers(w, a))
        return reply(host, client,
                     evdevKeyDown(a) || (host.wayland && waylandKeyDown(a)) ? "DOWN" : "UP");
    if (cmd == "EVENT" && w.size() == 4 && (w[2] == "0" || w[2] == "1") &&
        (w[3] == "0" || w[3] == "1"))
        return reply(host, client, okOrFail(openEvent(host, client, w[1], w[2] == "1",
                                                      w[3] == "1")));
    if (cmd == "SET" && w.size() == 1) return setEvent(host, client);
    if (cmd == "RESET" && w.size() == 1) return resetEvent(host, client);
    if (cmd == "WAIT" && numbers(w, a)) return waitEvent(host, client, a);
    if (handleWindowRequest(host, client, w)) return;
    reply(host, client, "ERR");
}

}  // namespace devhost
