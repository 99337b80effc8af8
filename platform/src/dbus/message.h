// Internal: building, sending and reading D-Bus messages with libdbus-1, and the message
// bus's own calls (a name's owner, a peer's process). Readers check every type before they
// take a value, so a peer that sends something else gets a clear refusal, never a crash.
#pragma once
#include <dbus/dbus.h>

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "bus.h"

namespace plat::dbus {

struct MessageUnref {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

Message methodCall(const char* destination, const char* path, const char* interface,
                   const char* method);

// Appends to a message under construction, in order.
struct Writer {
    DBusMessageIter iter;
    explicit Writer(DBusMessage* m) { dbus_message_iter_init_append(m, &iter); }
    explicit Writer(const DBusMessageIter& it) : iter(it) {}
};
bool put(Writer& w, std::uint32_t v);
bool put(Writer& w, std::int32_t v);
bool put(Writer& w, std::uint64_t v);
bool put(Writer& w, double v);
bool putBool(Writer& w, bool v);
bool put(Writer& w, const std::string& v);  // must be valid UTF-8 (libdbus checks)
bool putObjectPath(Writer& w, const std::string& path);
// An a{sv} of plain values.
using PropertyValue = std::variant<std::string, bool, std::uint32_t, std::int32_t, double>;
using Property = std::pair<std::string, PropertyValue>;
bool putProperties(Writer& w, const std::vector<Property>& properties);

// Reads a message's arguments (or a container's items) in order; each get checks the type and
// moves on only when it matches.
struct Reader {
    DBusMessageIter iter;
    bool valid = false;  // false past the end
};
Reader readerOf(DBusMessage* m);
// A reader of the container (array, struct, variant, dict entry) at r; advances r past it.
bool enter(Reader& r, Reader& inner);
int typeAt(const Reader& r);  // DBUS_TYPE_INVALID at the end
bool get(Reader& r, std::uint32_t& v);
bool get(Reader& r, std::int32_t& v);
bool get(Reader& r, std::uint64_t& v);
bool get(Reader& r, double& v);
bool getBool(Reader& r, bool& v);
bool get(Reader& r, std::string& v);  // a string or an object path
bool skip(Reader& r);

// Sends call and waits at most timeoutMs for its reply; null with the reason in error on a
// D-Bus error, a timeout or a closed bus.
Message callAndWait(Bus& bus, DBusMessage* call, int timeoutMs, std::string& error);
// Sends call asking for no reply; queued in order behind what went before.
bool sendOnly(Bus& bus, DBusMessage* call);

// The unique name that owns a well-known name; empty when none does.
std::string nameOwner(Bus& bus, const std::string& name, int timeoutMs = 1000);
// The process behind a unique name, as the bus daemon learnt it from the socket; 0 when
// unknown.
std::uint32_t peerProcessId(Bus& bus, const std::string& uniqueName, int timeoutMs = 1000);
// The owner of a well-known name when it is the process processId; empty otherwise (no owner,
// or another program claims the name).
std::string ownerOfProcess(Bus& bus, const std::string& name, std::uint32_t processId);
// Asks the bus for the messages a match rule describes (signals are not sent otherwise).
bool addMatch(Bus& bus, const std::string& rule);

}  // namespace plat::dbus
