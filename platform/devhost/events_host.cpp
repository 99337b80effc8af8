// Named events: objects of the device host keyed by name. A connection that opened an event
// is a handle to it; the event vanishes with its last handle. A manual-reset event stays
// signalled and releases every waiter; an auto-reset event releases one waiter (or one later
// wait) and resets itself.
#include <algorithm>

#include "host.h"

namespace devhost {

namespace {

NamedEvent* eventOf(Host& host, const Client& client) {
    auto it = host.events.find(client.event);
    return it == host.events.end() ? nullptr : &it->second;
}

void release(Host& host, int fd, const char* result) {
    auto it = host.clients.find(fd);
    if (it == host.clients.end()) return;
    it->second.waiting = false;
    reply(host, it->second, result);
}

}  // namespace

bool openEvent(Host& host, Client& client, const std::string& name, bool manualReset,
               bool initialState) {
    if (client.event >= 0) return false;
    if (!name.empty()) {
        for (auto& [id, ev] : host.events) {
            if (ev.name != name) continue;
            // An existing event keeps its kind and state, as a second create does.
            ++ev.handles;
            client.event = id;
            return true;
        }
    }
    int id = host.nextEventId++;
    NamedEvent& ev = host.events[id];
    ev.name = name;
    ev.manualReset = manualReset;
    ev.signaled = initialState;
    ev.handles = 1;
    client.event = id;
    return true;
}

void setEvent(Host& host, Client& client) {
    NamedEvent* ev = eventOf(host, client);
    if (!ev) return reply(host, client, "FAIL");
    reply(host, client, "OK");
    if (ev->manualReset) {
        ev->signaled = true;
        std::deque<int> all;
        all.swap(ev->waiters);
        for (int fd : all) release(host, fd, "SIGNALED");
    } else if (!ev->waiters.empty()) {
        int fd = ev->waiters.front();
        ev->waiters.pop_front();
        release(host, fd, "SIGNALED");
    } else {
        ev->signaled = true;
    }
}

void resetEvent(Host& host, Client& client) {
    NamedEvent* ev = eventOf(host, client);
    if (!ev) return reply(host, client, "FAIL");
    ev->signaled = false;
    reply(host, client, "OK");
}

void waitEvent(Host& host, Client& client, std::uint32_t timeoutMs) {
    NamedEvent* ev = eventOf(host, client);
    if (!ev) return reply(host, client, "FAIL");
    if (ev->signaled) {
        if (!ev->manualReset) ev->signaled = false;
        return reply(host, client, "SIGNALED");
    }
    if (timeoutMs == 0) return reply(host, client, "TIMEOUT");
    client.waiting = true;
    client.waitForever = timeoutMs == 0xFFFFFFFFu;
    client.deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    ev->waiters.push_back(client.fd);
}

void expireWaits(Host& host) {
    auto now = Clock::now();
    for (auto& [fd, client] : host.clients) {
        if (!client.waiting || client.waitForever || client.deadline > now) continue;
        if (NamedEvent* ev = eventOf(host, client))
            ev->waiters.erase(std::remove(ev->waiters.begin(), ev->waiters.end(), fd),
                              ev->waiters.end());
        client.waiting = false;
        reply(host, client, "TIMEOUT");
    }
}

void closeClientEvent(Host& host, Client& client) {
    NamedEvent* ev = eventOf(host, client);
    if (!ev) return;
    ev->waiters.erase(std::remove(ev->waiters.begin(), ev->waiters.end(), client.fd),
                      ev->waiters.end());
    if (--ev->handles <= 0) host.events.erase(client.event);
    client.event = -1;
    client.waiting = false;
}

}  // namespace devhost
