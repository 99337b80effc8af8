// The window broker (windows_host.h): a table of the programs' own windows keyed by id, each
// tied to the connection that registered it, and the posting of messages to them.
#include "windows_host.h"

#include <algorithm>

#include "host.h"

namespace devhost {

namespace {

// A program that stops reading its window link must not make the host hold its messages
// without bound; past this its posts fail, as a full message queue does.
constexpr std::size_t kMaxUnread = 1 << 20;

bool validId(std::uint32_t window) { return window >= 1 && window <= kLastBrokeredWindow; }

BrokeredWindow* ownedBy(Host& host, const Client& client, std::uint32_t window) {
    auto it = host.windows.find(window);
    return it != host.windows.end() && it->second.owner == client.fd ? &it->second : nullptr;
}

}  // namespace

bool registerWindow(Host& host, const Client& client, std::uint32_t window,
                    std::uint32_t parent, const std::string& className, const std::string& title) {
    if (!validId(window) || className.empty() || parent == window) return false;
    if (parent != 0 && !ownedBy(host, client, parent)) return false;
    auto it = host.windows.find(window);
    if (it != host.windows.end() && it->second.owner != client.fd) return false;
    BrokeredWindow& w = host.windows[window];
    if (w.order == 0) w.order = ++host.windowOrder;
    w.owner = client.fd;
    w.pid = client.pid;
    w.parent = parent;
    w.className = className;
    w.title = title;
    logLine(host, "window " + std::to_string(window) + " of process " + std::to_string(w.pid));
    return true;
}

bool unregisterWindow(Host& host, const Client& client, std::uint32_t window) {
    if (!ownedBy(host, client, window)) return false;
    host.windows.erase(window);
    return true;
}

bool setBrokeredTitle(Host& host, const Client& client, std::uint32_t window,
                      const std::string& title) {
    BrokeredWindow* w = ownedBy(host, client, window);
    if (w) w->title = title;
    return w != nullptr;
}

void dropWindowsOf(Host& host, int owner) {
    if (std::erase_if(host.windows, [&](const auto& e) { return e.second.owner == owner; }) > 0)
        logLine(host, "connection " + std::to_string(owner) + " closed: its windows are gone");
}

std::uint32_t findBrokeredWindow(const Host& host, const std::string& className,
                                 const std::optional<std::string>& title) {
    std::uint32_t found = 0;
    std::uint64_t newest = 0;
    for (const auto& [id, w] : host.windows) {
        if (w.parent != 0 || w.className != className || (title && w.title != *title)) continue;
        if (w.order > newest) {
            newest = w.order;
            found = id;
        }
    }
    return found;
}

const BrokeredWindow* brokeredWindow(const Host& host, std::uint32_t window) {
    auto it = host.windows.find(window);
    return it == host.windows.end() ? nullptr : &it->second;
}

std::string messageLine(std::uint32_t window, std::uint32_t message, std::uint32_t wParam,
                        std::uint32_t lParam) {
    return "MSG " + std::to_string(window) + " " + std::to_string(message) + " " +
           std::to_string(wParam) + " " + std::to_string(lParam);
}

bool postToWindow(Host& host, std::uint32_t window, std::uint32_t message, std::uint32_t wParam,
                  std::uint32_t lParam) {
    auto it = host.windows.find(window);
    if (it == host.windows.end())
        return host.dpy && postXMessage(host, window, message, wParam, lParam);
    auto owner = host.clients.find(it->second.owner);
    if (owner == host.clients.end() || owner->second.closing) return false;
    if (owner->second.out.size() > kMaxUnread) {
        logLine(host, "window " + std::to_string(window) + " reads no messages: one dropped");
        return false;
    }
    reply(host, owner->second, messageLine(window, message, wParam, lParam));
    return true;
}

}  // namespace devhost
