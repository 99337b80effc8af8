/*
 * Connects libdbus to an outside event loop through a single epoll descriptor. openBus or
 * openBusAt makes a private connection, and attach installs callbacks that keep the connection's
 * watches in epoll, its timeouts on one timerfd and notice of already queued messages on an
 * eventfd. The loop waits for busFd to become readable and then calls serviceBus, which handles
 * what is ready and dispatches messages without blocking. The callbacks hold the address of the
 * Bus, so it must stay in place from opening until closeBus, which also serves reopening, failed
 * opening and the destructor.
 */
#include "bus.h"

#include <dbus/dbus.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

namespace plat::dbus {

namespace {

// Monotonic, so setting the wall clock neither fires nor delays a timeout; the timerfd runs on the
// same clock.
std::int64_t nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool watching(const Bus& bus, DBusWatch* w) {
    return std::find(bus.watches.begin(), bus.watches.end(), w) != bus.watches.end();
}

// One epoll entry per descriptor, asking for what its enabled watches want.
void rewatch(Bus& bus, int fd) {
    std::uint32_t events = 0;
    for (DBusWatch* w : bus.watches) {
        if (dbus_watch_get_unix_fd(w) != fd || !dbus_watch_get_enabled(w)) continue;
        unsigned flags = dbus_watch_get_flags(w);
        if (flags & DBUS_WATCH_READABLE) events |= EPOLLIN;
        if (flags & DBUS_WATCH_WRITABLE) events |= EPOLLOUT;
    }
    if (events == 0) {
        epoll_ctl(bus.epoll, EPOLL_CTL_DEL, fd, nullptr);
        return;
    }
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    // Modifying fails for a descriptor not yet registered, and then it is added. This covers a
    // second watch on the same socket, which epoll would refuse as a second entry.
    if (epoll_ctl(bus.epoll, EPOLL_CTL_MOD, fd, &ev) != 0)
        epoll_ctl(bus.epoll, EPOLL_CTL_ADD, fd, &ev);
}

dbus_bool_t addWatch(DBusWatch* w, void* data) {
    auto& bus = *static_cast<Bus*>(data);
    bus.watches.push_back(w);
    rewatch(bus, dbus_watch_get_unix_fd(w));
    return TRUE;
}

void removeWatch(DBusWatch* w, void* data) {
    auto& bus = *static_cast<Bus*>(data);
    std::erase(bus.watches, w);
    rewatch(bus, dbus_watch_get_unix_fd(w));
}

void toggleWatch(DBusWatch* w, void* data) {
    rewatch(*static_cast<Bus*>(data), dbus_watch_get_unix_fd(w));
}

// The timerfd runs to the earliest enabled timeout, and is disarmed while there is none, so
// an idle connection never wakes its loop.
void rearm(Bus& bus) {
    std::int64_t due = -1;
    for (const BusTimeout& t : bus.timeouts)
        if (dbus_timeout_get_enabled(t.timeout) && (due < 0 || t.dueMs < due)) due = t.dueMs;
    itimerspec alarm{};
    if (due >= 0) {
        // At least 1 ms, because a zero it_value would disarm the timer and an overdue timeout
        // would not fire. A wait of 2500 ms becomes 2 s and 500000000 ns.
        std::int64_t wait = std::max<std::int64_t>(due - nowMs(), 1);
        alarm.it_value.tv_sec = wait / 1000;
        alarm.it_value.tv_nsec = (wait % 1000) * 1000000;
    }
    timerfd_settime(bus.timer, 0, &alarm, nullptr);
}

dbus_bool_t addTimeout(DBusTimeout* t, void* data) {
    auto& bus = *static_cast<Bus*>(data);
    bus.timeouts.push_back({t, nowMs() + dbus_timeout_get_interval(t)});
    rearm(bus);
    return TRUE;
}

void removeTimeout(DBusTimeout* t, void* data) {
    auto& bus = *static_cast<Bus*>(data);
    std::erase_if(bus.timeouts, [t](const BusTimeout& b) { return b.timeout == t; });
    rearm(bus);
}

void toggleTimeout(DBusTimeout* t, void* data) {
    auto& bus = *static_cast<Bus*>(data);
    for (BusTimeout& b : bus.timeouts)
        if (b.timeout == t) b.dueMs = nowMs() + dbus_timeout_get_interval(t);
    rearm(bus);
}

// Messages read ahead (by a call that waited for its reply) are not on the socket any more:
// the eventfd makes the loop come back for them.
void dispatchStatusChanged(DBusConnection*, DBusDispatchStatus status, void* data) {
    if (status != DBUS_DISPATCH_DATA_REMAINS) return;
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(static_cast<Bus*>(data)->pending, &one, sizeof one);
}

// Translates epoll bits into libdbus flags and gives each watch just the conditions it asked for,
// plus errors and hangups. With a read and a write watch on one socket, EPOLLIN counts for the
// read watch alone.
void handleWatches(Bus& bus, int fd, std::uint32_t events) {
    unsigned flags = 0;
    if (events & EPOLLIN) flags |= DBUS_WATCH_READABLE;
    if (events & EPOLLOUT) flags |= DBUS_WATCH_WRITABLE;
    if (events & EPOLLERR) flags |= DBUS_WATCH_ERROR;
    if (events & EPOLLHUP) flags |= DBUS_WATCH_HANGUP;
    std::vector<DBusWatch*> ready;
    for (DBusWatch* w : bus.watches)
        if (dbus_watch_get_unix_fd(w) == fd && dbus_watch_get_enabled(w)) ready.push_back(w);
    // Handling one watch may remove another.
    for (DBusWatch* w : ready)
        if (watching(bus, w))
            dbus_watch_handle(w, flags & (dbus_watch_get_flags(w) | DBUS_WATCH_ERROR |
                                          DBUS_WATCH_HANGUP));
}

void handleTimeouts(Bus& bus) {
    std::uint64_t expirations;
    [[maybe_unused]] ssize_t n = read(bus.timer, &expirations, sizeof expirations);
    std::int64_t now = nowMs();
    std::vector<DBusTimeout*> due;
    for (BusTimeout& t : bus.timeouts)
        if (dbus_timeout_get_enabled(t.timeout) && t.dueMs <= now) {
            // The next due time is set before the handler runs and counts from now, not from the
            // missed time: interval 1000, due at 5000, handled at 5040 gives 6040.
            t.dueMs = now + dbus_timeout_get_interval(t.timeout);
            due.push_back(t.timeout);
        }
    // Handlers may add or remove timeouts, which changes bus.timeouts, so the loop runs over a
    // copy and skips those gone meanwhile.
    for (DBusTimeout* t : due)
        if (std::any_of(bus.timeouts.begin(), bus.timeouts.end(),
                        [t](const BusTimeout& b) { return b.timeout == t; }))
            dbus_timeout_handle(t);
    rearm(bus);
}

bool attach(Bus& bus, DBusConnection* conn, DBusError& err) {
    if (!conn) {
        bus.error = err.message ? err.message : "cannot connect to the bus";
        dbus_error_free(&err);
        return false;
    }
    // Stored before the descriptors are made, so that closeBus on the failure paths below also
    // closes the connection.
    bus.conn = conn;
    // A bus that goes away is the caller's news, never the end of the process.
    dbus_connection_set_exit_on_disconnect(conn, FALSE);
    bus.epoll = epoll_create1(EPOLL_CLOEXEC);
    bus.timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    bus.pending = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (bus.epoll < 0 || bus.timer < 0 || bus.pending < 0) {
        bus.error = "no descriptors left for the bus";
        closeBus(bus);
        return false;
    }
    for (int fd : {bus.timer, bus.pending}) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        epoll_ctl(bus.epoll, EPOLL_CTL_ADD, fd, &ev);
    }
    // libdbus calls the add functions at once for watches and timeouts it already has, so the
    // epoll and timer descriptors must exist by now.
    if (!dbus_connection_set_watch_functions(conn, addWatch, removeWatch, toggleWatch, &bus,
                                             nullptr) ||
        !dbus_connection_set_timeout_functions(conn, addTimeout, removeTimeout, toggleTimeout,
                                               &bus, nullptr)) {
        bus.error = "out of memory";
        closeBus(bus);
        return false;
    }
    dbus_connection_set_dispatch_status_function(conn, dispatchStatusChanged, &bus, nullptr);
    // The hello's answer and the name-acquired signal may already wait.
    dispatchStatusChanged(conn, dbus_connection_get_dispatch_status(conn), &bus);
    return true;
}

}  // namespace

Bus::~Bus() { closeBus(*this); }

bool openBus(Bus& bus, BusKind kind) {
    closeBus(bus);
    DBusError err;
    dbus_error_init(&err);
    // Private, so that closing it cannot take away a connection shared with other code in the
    // process.
    DBusConnection* conn =
        dbus_bus_get_private(kind == BusKind::session ? DBUS_BUS_SESSION : DBUS_BUS_SYSTEM, &err);
    return attach(bus, conn, err);
}

bool openBusAt(Bus& bus, const std::string& address) {
    closeBus(bus);
    DBusError err;
    dbus_error_init(&err);
    DBusConnection* conn = dbus_connection_open_private(address.c_str(), &err);
    // A connection opened by address has not yet said hello to the bus; registering does that and
    // obtains the unique name. On failure the private connection must be closed before its last
    // reference goes, and attach reports err.
    if (conn && !dbus_bus_register(conn, &err)) {
        dbus_connection_close(conn);
        dbus_connection_unref(conn);
        conn = nullptr;
    }
    return attach(bus, conn, err);
}

void closeBus(Bus& bus) {
    if (bus.conn) {
        // The callbacks use bus and its descriptors, so they are taken off before the connection
        // closes and the descriptors go.
        dbus_connection_set_dispatch_status_function(bus.conn, nullptr, nullptr, nullptr);
        dbus_connection_set_watch_functions(bus.conn, nullptr, nullptr, nullptr, nullptr, nullptr);
        dbus_connection_set_timeout_functions(bus.conn, nullptr, nullptr, nullptr, nullptr,
                                              nullptr);
        dbus_connection_close(bus.conn);
        dbus_connection_unref(bus.conn);
        bus.conn = nullptr;
    }
    for (int* fd : {&bus.epoll, &bus.timer, &bus.pending})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    bus.watches.clear();
    bus.timeouts.clear();
}

bool isOpen(const Bus& bus) { return bus.conn && dbus_connection_get_is_connected(bus.conn); }

int busFd(const Bus& bus) { return bus.conn ? bus.epoll : -1; }

bool serviceBus(Bus& bus) {
    if (!bus.conn) return false;
    epoll_event events[16];
    // Timeout 0 polls without waiting. Ready descriptors beyond 16 are left for the next call, as
    // level-triggered epoll keeps reporting them.
    int n = epoll_wait(bus.epoll, events, 16, 0);
    for (int i = 0; i < n; ++i) {
        int fd = events[i].data.fd;
        if (fd == bus.timer) {
            handleTimeouts(bus);
        } else if (fd != bus.pending) {
            handleWatches(bus, fd, events[i].events);
        }
    }
    while (dbus_connection_dispatch(bus.conn) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    // Everything read is dispatched now, also what the handling above queued after the wait.
    std::uint64_t count;
    // One read resets the counter however many times it was written, so busFd stops being readable
    // on its account.
    [[maybe_unused]] ssize_t r = read(bus.pending, &count, sizeof count);
    if (!dbus_connection_get_is_connected(bus.conn)) {
        bus.error = "the message bus went away";
        return false;
    }
    return true;
}

std::string uniqueName(const Bus& bus) {
    const char* name = bus.conn ? dbus_bus_get_unique_name(bus.conn) : nullptr;
    return name ? name : "";
}

}  // namespace plat::dbus
