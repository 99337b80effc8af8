// Internal: a connection to a D-Bus message bus through libdbus-1, served by the caller's own
// loop. libdbus tells which descriptors it watches and which timeouts it runs; they live in an
// epoll set of the connection's own (with a timerfd for the timeouts and an eventfd that says
// messages wait to be dispatched), so a loop adds the one descriptor busFd() to its set and
// calls serviceBus() when it is readable: no second main loop and no thread.
//
// Each Bus is a private connection: what the bus ties to a connection (a remote-desktop
// session, a name's signals) lives exactly as long as this Bus.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct DBusConnection;
struct DBusWatch;
struct DBusTimeout;

namespace plat::dbus {

enum class BusKind { session, system };

struct BusTimeout {
    DBusTimeout* timeout;
    std::int64_t dueMs;  // monotonic
};

// Registered with libdbus by address: keep it where it is while open (no copies, no moves).
struct Bus {
    DBusConnection* conn = nullptr;
    int epoll = -1;
    int timer = -1;    // timerfd: the earliest enabled timeout
    int pending = -1;  // eventfd: messages wait to be dispatched
    std::vector<DBusWatch*> watches;
    std::vector<BusTimeout> timeouts;
    std::string error;  // why the last call failed

    Bus() = default;
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;
    ~Bus();
};

// Connects to the session bus ($DBUS_SESSION_BUS_ADDRESS) or the system bus, or to the bus at
// address. false with the reason in error.
bool openBus(Bus& bus, BusKind kind);
bool openBusAt(Bus& bus, const std::string& address);
void closeBus(Bus& bus);
bool isOpen(const Bus& bus);
// The descriptor a loop waits on; -1 when not open.
int busFd(const Bus& bus);
// Handles what the connection's descriptors and timeouts have ready and dispatches every
// message that waits, never blocking. false when the bus is gone (error says why).
bool serviceBus(Bus& bus);
// This connection's unique name (":1.42"); empty when not open.
std::string uniqueName(const Bus& bus);

}  // namespace plat::dbus
