// The device host's request lines (the protocol in platform/src/devhost_link.h), read by
// request_parse.h and answered with one line each. A line that does not parse gets "ERR".
#include "devhost_link.h"
#include "evdev_host.h"
#include "hex_word.h"
#include "plat/keys.h"
#include "host.h"
#include "key_watch.h"
#include "request_parse.h"
#include "wayland_input.h"

namespace devhost {

namespace {

const char* okOrFail(bool ok) { return ok ? "OK" : "FAIL"; }

// What -v shows of a request. Injected keys and taps are what the user types and touches,
// and KEYSTATE is asked many times a second while a button is held: of those only the name.
void logRequest(const Host& host, const Request& r, const std::string& line) {
    if (!host.verbose || r.kind == RequestKind::keyState || r.kind == RequestKind::keyWatch) return;
    bool input = r.kind == RequestKind::keybd || r.kind == RequestKind::postKeybd ||
                 r.kind == RequestKind::mouse;
    logLine(host, "request " + (input ? std::string(requestName(r.kind)) : line));
}

bool keybd(Host& host, std::uint32_t vk, std::uint32_t flags) {
    if (host.wayland) return waylandKeybd(host, vk, flags);
    injectKeybd(host, vk, flags);
    return true;
}

// Which keybd_event keys each connection holds down: a release by anyone lets them up.
void noteKeybd(Host& host, Client& client, std::uint32_t vk, std::uint32_t flags) {
    vk &= 0xFF;
    if ((flags & plat::KEYEVENTF_KEYUP) == 0) {
        client.keysPressed.set(vk);
        return;
    }
    for (auto& [fd, c] : host.clients) c.keysPressed.reset(vk);
}

std::string windowInfo(const Host& host, std::uint32_t window) {
    const BrokeredWindow* bw = brokeredWindow(host, window);
    if (!bw) return "NONE";
    return "OK " + std::to_string(bw->pid) + " " + std::to_string(bw->parent) + " " +
           plat::hexWord(bw->className) + " " + plat::hexWord(bw->title);
}

void answer(Host& host, Client& client, const Request& r) {
    switch (r.kind) {
    case RequestKind::ping:
        return reply(host, client, "PONG");
    case RequestKind::hotKey:
        return reply(host, client, okOrFail(registerHotKey(host, client.fd, r.window, r.id,
                                                           r.modifiers, r.vk, r.since)));
    case RequestKind::unHotKey:
        return reply(host, client, okOrFail(unregisterHotKey(host, client.fd, r.window, r.id)));
    case RequestKind::unregFunc1:
        unregisterFunc1(host, r.modifiers, r.vk);
        return reply(host, client, "OK");
    case RequestKind::hotKeys:
        return reply(host, client, "OK " + listHotKeys(host));
    // Injection: through X, or in a Wayland session through the compositor, where a key that
    // cannot be sent answers FAIL.
    case RequestKind::keybd: {
        bool sent = keybd(host, r.vk, r.flags);
        if (sent) noteKeybd(host, client, r.vk, r.flags);
        return reply(host, client, okOrFail(sent));
    }
    // The caller's answer means the key has gone out: what it asks of the server next comes
    // after the key.
    case RequestKind::postKeybd:
        if (host.wayland)
            return reply(host, client, okOrFail(waylandPostKeybd(host, r.vk, r.flags, r.ch)));
        if (!postKeybd(host, r.vk, r.flags, r.ch)) return reply(host, client, "FAIL");
        return answerWhenSettled(host, client, "OK");
    case RequestKind::mouse:
        if (host.wayland)
            return reply(host, client, okOrFail(waylandMouse(host, r.flags, r.dx, r.dy)));
        injectMouse(host, r.flags, r.dx, r.dy);
        return reply(host, client, "OK");
    // X knows the keys it injected itself; without X keybd_event's keys are ours to tell.
    case RequestKind::keyState:
        return reply(host, client,
                     evdevKeyDown(host, r.vk) || (host.wayland && waylandKeyDown(host, r.vk)) ||
                             (host.dpy && xVkDown(host, r.vk))
                         ? "DOWN"
                         : "UP");
    case RequestKind::event:
        return reply(host, client,
                     okOrFail(openEvent(host, client, r.name, r.manualReset, r.initialState)));
    case RequestKind::set:
        return setEvent(host, client);
    case RequestKind::reset:
        return resetEvent(host, client);
    case RequestKind::wait:
        return waitEvent(host, client, r.timeoutMs);
    case RequestKind::window:
        return reply(host, client, okOrFail(registerWindow(host, client, r.window, r.parent,
                                                           r.className, r.title)));
    case RequestKind::unWindow:
        return reply(host, client, okOrFail(unregisterWindow(host, client, r.window)));
    case RequestKind::title:
        return reply(host, client, okOrFail(setBrokeredTitle(host, client, r.window, r.title)));
    case RequestKind::findWindow: {
        std::optional<std::string> wanted;
        if (r.hasTitle) wanted = r.title;
        return reply(host, client,
                     "OK " + std::to_string(findBrokeredWindow(host, r.className, wanted)));
    }
    case RequestKind::windowInfo:
        return reply(host, client, windowInfo(host, r.window));
    case RequestKind::keyWatch: {
        bool down = false;
        if (!watchKey(host, client, r.vk, down)) return reply(host, client, "FAIL");
        return reply(host, client, down ? "DOWN" : "UP");
    }
    case RequestKind::messages:
        client.readsMessages = true;
        return reply(host, client, "OK");
    case RequestKind::post:
        return reply(host, client,
                     okOrFail(postToWindow(host, r.window, r.message, r.wParam, r.lParam) ==
                              Posted::delivered));
    }
}

}  // namespace

void releaseKeysOf(Host& host, Client& client) {
    for (std::uint32_t vk = 0; vk < client.keysPressed.size(); ++vk) {
        if (!client.keysPressed.test(vk)) continue;
        client.keysPressed.reset(vk);
        bool heldByOther = false;
        for (const auto& [fd, c] : host.clients) heldByOther = heldByOther || c.keysPressed.test(vk);
        if (!heldByOther) keybd(host, vk, plat::KEYEVENTF_KEYUP);
    }
}

void handleRequest(Host& host, Client& client, const std::string& line) {
    std::optional<Request> r = parseRequest(line);
    if (!r) {
        logLine(host, "request not understood");
        return reply(host, client, "ERR");
    }
    logRequest(host, *r, line);
    answer(host, client, *r);
}

}  // namespace devhost
