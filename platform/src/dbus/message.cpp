/*
 * Builds method calls, appends typed arguments, sends them over a Bus and reads the replies back.
 * A call runs from methodCall through a Writer's put functions to callAndWait or sendOnly; a reply
 * goes to readerOf, whose Reader the get functions consume item by item. nameOwner and
 * peerProcessId take that path to the bus daemon itself, and ownerOfProcess joins the two. Writer
 * and Reader hold bare iterators into a message, so the Message must outlive them. Arguments have
 * to be put in the order of the method's signature, since a Writer only appends.
 */
#include "message.h"

namespace plat::dbus {

Message methodCall(const char* destination, const char* path, const char* interface,
                   const char* method) {
    return Message(dbus_message_new_method_call(destination, path, interface, method));
}

namespace {

// libdbus reads the value through a pointer, as wide as type says, so T must be the matching wire
// type. A C++ bool is widened to the four-byte dbus_bool_t here before its address is taken.
template <typename T>
bool putBasic(Writer& w, int type, T v) {
    return dbus_message_iter_append_basic(&w.iter, type, &v);
}

bool putValue(DBusMessageIter& parent, const PropertyValue& value) {
    // Indexed by the variant's alternative, so the order must match PropertyValue: a uint32 has
    // index 2 and gets "u". A new alternative needs its signature at the same place.
    static const char* signatures[] = {"s", "b", "u", "i", "d"};
    DBusMessageIter variant;
    if (!dbus_message_iter_open_container(&parent, DBUS_TYPE_VARIANT,
                                          signatures[value.index()], &variant))
        return false;
    Writer w(variant);
    bool ok = std::visit(
        [&w](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // Without this branch a bool would promote to int and pick the int32 overload, which
            // does not fit the "b" variant.
            if constexpr (std::is_same_v<T, bool>) return putBool(w, v);
            else return put(w, v);
        },
        value);
    // w.iter is the copy that moved while appending, so it is closed, not variant. The close
    // stands before ok so that it runs even after a failed put.
    return dbus_message_iter_close_container(&parent, &w.iter) && ok;
}

}  // namespace

bool put(Writer& w, std::uint32_t v) { return putBasic<dbus_uint32_t>(w, DBUS_TYPE_UINT32, v); }
bool put(Writer& w, std::int32_t v) { return putBasic<dbus_int32_t>(w, DBUS_TYPE_INT32, v); }
bool put(Writer& w, std::uint64_t v) { return putBasic<dbus_uint64_t>(w, DBUS_TYPE_UINT64, v); }
bool put(Writer& w, double v) { return putBasic<double>(w, DBUS_TYPE_DOUBLE, v); }
bool putBool(Writer& w, bool v) { return putBasic<dbus_bool_t>(w, DBUS_TYPE_BOOLEAN, v); }

bool put(Writer& w, const std::string& v) {
    // The UTF-8 check stops at the first NUL, so one inside the string needs its own search;
    // otherwise the text would be sent cut short.
    if (!dbus_validate_utf8(v.c_str(), nullptr) || v.find('\0') != std::string::npos)
        return false;
    return putBasic<const char*>(w, DBUS_TYPE_STRING, v.c_str());
}

bool putObjectPath(Writer& w, const std::string& path) {
    // Checked first because libdbus treats a malformed path as misuse by the caller. An empty path
    // is refused too.
    if (!dbus_validate_path(path.c_str(), nullptr)) return false;
    return putBasic<const char*>(w, DBUS_TYPE_OBJECT_PATH, path.c_str());
}

bool putProperties(Writer& w, const std::vector<Property>& properties) {
    DBusMessageIter array;
    // The element signature is given up front, so an empty list still makes a well-typed empty
    // a{sv}.
    if (!dbus_message_iter_open_container(&w.iter, DBUS_TYPE_ARRAY, "{sv}", &array)) return false;
    bool ok = true;
    for (const auto& [key, value] : properties) {
        DBusMessageIter entry;
        if (!dbus_message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry)) {
            ok = false;
            break;
        }
        Writer k(entry);
        ok = put(k, key) && putValue(k.iter, value);
        // Each entry is closed before the next is opened, and through k.iter, which has advanced
        // past the key and value.
        ok = dbus_message_iter_close_container(&array, &k.iter) && ok;
        if (!ok) break;
    }
    return dbus_message_iter_close_container(&w.iter, &array) && ok;
}

Reader readerOf(DBusMessage* m) {
    Reader r;
    // False for a null message and for one without arguments; iter is then not to be read, which
    // typeAt ensures.
    r.valid = m && dbus_message_iter_init(m, &r.iter);
    return r;
}

int typeAt(const Reader& r) {
    return r.valid ? dbus_message_iter_get_arg_type(const_cast<DBusMessageIter*>(&r.iter))
                   : DBUS_TYPE_INVALID;
}

bool skip(Reader& r) {
    if (typeAt(r) == DBUS_TYPE_INVALID) return false;
    // valid tells whether another item follows, while the result tells that one was passed.
    // Reading the last argument thus succeeds and leaves the reader at its end.
    r.valid = dbus_message_iter_next(&r.iter);
    return true;
}

bool enter(Reader& r, Reader& inner) {
    int type = typeAt(r);
    if (type != DBUS_TYPE_ARRAY && type != DBUS_TYPE_STRUCT && type != DBUS_TYPE_VARIANT &&
        type != DBUS_TYPE_DICT_ENTRY)
        return false;
    dbus_message_iter_recurse(&r.iter, &inner.iter);
    // An empty container is still entered successfully; inner just starts at its end.
    inner.valid = dbus_message_iter_get_arg_type(&inner.iter) != DBUS_TYPE_INVALID;
    return skip(r);
}

namespace {

template <typename Wire, typename T>
bool getBasic(Reader& r, int type, T& v) {
    // On a mismatch neither v nor the position changes, so the caller may try another type.
    if (typeAt(r) != type) return false;
    Wire wire{};
    dbus_message_iter_get_basic(&r.iter, &wire);
    v = static_cast<T>(wire);
    return skip(r);
}

}  // namespace

bool get(Reader& r, std::uint32_t& v) { return getBasic<dbus_uint32_t>(r, DBUS_TYPE_UINT32, v); }
bool get(Reader& r, std::int32_t& v) { return getBasic<dbus_int32_t>(r, DBUS_TYPE_INT32, v); }
bool get(Reader& r, std::uint64_t& v) { return getBasic<dbus_uint64_t>(r, DBUS_TYPE_UINT64, v); }
bool get(Reader& r, double& v) { return getBasic<double>(r, DBUS_TYPE_DOUBLE, v); }
bool getBool(Reader& r, bool& v) { return getBasic<dbus_bool_t>(r, DBUS_TYPE_BOOLEAN, v); }

bool get(Reader& r, std::string& v) {
    int type = typeAt(r);
    if (type != DBUS_TYPE_STRING && type != DBUS_TYPE_OBJECT_PATH) return false;
    const char* s = nullptr;
    dbus_message_iter_get_basic(&r.iter, &s);
    // s points into the message, so the text is copied out before the message can go.
    v = s ? s : "";
    return skip(r);
}

Message callAndWait(Bus& bus, DBusMessage* call, int timeoutMs, std::string& error) {
    if (!bus.conn || !call) {
        error = bus.conn ? "out of memory" : "not connected to the bus";
        return nullptr;
    }
    DBusError err;
    dbus_error_init(&err);
    // Blocks the calling thread. A D-Bus error reply also comes back as null with err filled, so
    // reply is never an error message.
    Message reply(dbus_connection_send_with_reply_and_block(bus.conn, call, timeoutMs, &err));
    if (!reply) {
        error = err.message ? err.message : "no reply";
        dbus_error_free(&err);
    }
    return reply;
}

bool sendOnly(Bus& bus, DBusMessage* call) {
    if (!bus.conn || !call) return false;
    dbus_message_set_no_reply(call, TRUE);
    // True means queued, not delivered.
    return dbus_connection_send(bus.conn, call, nullptr);
}

std::string nameOwner(Bus& bus, const std::string& name, int timeoutMs) {
    Message call = methodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetNameOwner");
    Writer w(call.get());
    std::string error, owner;
    if (!call || !put(w, name)) return {};
    Message reply = callAndWait(bus, call.get(), timeoutMs, error);
    Reader r = readerOf(reply.get());
    return reply && get(r, owner) ? owner : std::string();
}

std::uint32_t peerProcessId(Bus& bus, const std::string& uniqueName, int timeoutMs) {
    Message call = methodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                              "GetConnectionUnixProcessID");
    Writer w(call.get());
    std::string error;
    std::uint32_t pid = 0;
    if (!call || !put(w, uniqueName)) return 0;
    Message reply = callAndWait(bus, call.get(), timeoutMs, error);
    Reader r = readerOf(reply.get());
    return reply && get(r, pid) ? pid : 0;
}

std::string ownerOfProcess(Bus& bus, const std::string& name, std::uint32_t processId) {
    std::string owner = nameOwner(bus, name);
    // Id 0 is refused because peerProcessId answers 0 for unknown, and the two would match. The
    // process is asked for by unique name, so the answer belongs to the very connection returned.
    // Two blocking calls can take up to two default timeouts, 2000 ms.
    return !owner.empty() && processId != 0 && peerProcessId(bus, owner) == processId ? owner
                                                                                      : std::string();
}

bool addMatch(Bus& bus, const std::string& rule) {
    if (!bus.conn) return false;
    DBusError err;
    dbus_error_init(&err);
    // Passing err makes libdbus wait for the daemon's answer, so a rejected rule is known here.
    dbus_bus_add_match(bus.conn, rule.c_str(), &err);
    bool ok = !dbus_error_is_set(&err);
    if (!ok) bus.error = err.message;
    dbus_error_free(&err);
    return ok;
}

}  // namespace plat::dbus
