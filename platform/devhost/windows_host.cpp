// The window broker (windows_host.h): a table of the programs' own windows keyed by id, each
// tied to the connection that registered it, and the posting of messages to them.
#include "windows_host.h"

#include <algorithm>

#include "host.h"

namespace devhost {

namespace {

// Id 0 is refused because it already means "no parent" in registerWindow and "none found" in
// findBrokeredWindow.
bool validId(std::uint32_t window) { return window >= 1 && window <= kLastBrokeredWindow; }

// An unknown id and an id held by another connection both give nullptr, so callers refuse the two
// alike.
BrokeredWindow* ownedBy(Host& host, const Client& client, std::uint32_t window) {
    auto it = host.windows.find(window);
    return it != host.windows.end() && it->second.owner == client.fd ? &it->second : nullptr;
}

std::size_t windowCount(const Host& host, int owner) {
    return static_cast<std::size_t>(std::count_if(
        host.windows.begin(), host.windows.end(),
        [&](const auto& e) { return e.second.owner == owner; }));
}

}  // namespace

bool registerWindow(Host& host, Client& client, std::uint32_t window,
                    std::uint32_t parent, const std::string& className, const std::string& title) {
    if (!validId(window) || className.empty() || parent == window) return false;
    // The parent must already be registered on this same connection, so a program registers a
    // parent before its children.
    if (parent != 0 && !ownedBy(host, client, parent)) return false;
    auto it = host.windows.find(window);
    if (it != host.windows.end() && it->second.owner != client.fd) return false;
    // Only a new id counts against the limit: a connection that is at it can still update the
    // windows it has.
    if (it == host.windows.end() && windowCount(host, client.fd) >= kMaxWindowsPerConnection) {
        logAlways("connection " + std::to_string(client.fd) + " has " +
                  std::to_string(kMaxWindowsPerConnection) + " windows and asked for more: closed");
        client.closing = true;
        return false;
    }
    BrokeredWindow& w = host.windows[window];
    // A fresh entry has order 0, which tells it from an update. With windowOrder at 7 a new window
    // gets 8, and registering it again leaves it at 8, so an update doesn't raise it above newer
    // windows.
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

// Windows are matched by descriptor number, so this has to run before the number is reused;
// otherwise a new connection would own the old one's windows.
void dropWindowsOf(Host& host, int owner) {
    if (std::erase_if(host.windows, [&](const auto& e) { return e.second.owner == owner; }) > 0)
        logLine(host, "connection " + std::to_string(owner) + " closed: its windows are gone");
}

std::uint32_t findBrokeredWindow(const Host& host, const std::string& className,
                                 const std::optional<std::string>& title) {
    std::uint32_t found = 0;
    std::uint64_t newest = 0;
    for (const auto& [id, w] : host.windows) {
        // Without a title any window of the class matches; an empty title that is given matches
        // only windows whose title is empty.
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

// All four numbers are written as unsigned decimals: an lParam of -1 goes out as 4294967295.
std::string messageLine(std::uint32_t window, std::uint32_t message, std::uint32_t wParam,
                        std::uint32_t lParam) {
    return "MSG " + std::to_string(window) + " " + std::to_string(message) + " " +
           std::to_string(wParam) + " " + std::to_string(lParam);
}

Posted postToWindow(Host& host, std::uint32_t window, std::uint32_t message, std::uint32_t wParam,
                    std::uint32_t lParam) {
    auto it = host.windows.find(window);
    if (it == host.windows.end())
        return host.dpy && postXMessage(host, window, message, wParam, lParam) ? Posted::delivered
                                                                               : Posted::gone;
    auto owner = host.clients.find(it->second.owner);
    if (owner == host.clients.end() || owner->second.closing) return Posted::gone;
    return postToLink(host, owner->second, window, message, wParam, lParam);
}

Posted postToLink(Host& host, Client& link, std::uint32_t window, std::uint32_t message,
                  std::uint32_t wParam, std::uint32_t lParam) {
    if (link.out.size() > kMaxUnread) {
        if (!link.droppedSaid)
            logAlways("window " + std::to_string(window) + " reads no messages: they are dropped "
                      "until it reads again");
        link.droppedSaid = true;
        return Posted::dropped;
    }
    reply(host, link, messageLine(window, message, wParam, lParam));
    return Posted::delivered;
}

}  // namespace devhost
