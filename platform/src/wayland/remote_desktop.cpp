/*
 * Drives mutter's keyboard and pointer over a session-bus connection owned by the RemoteInput.
 * startRemoteInput finds the bus name owned by the compositor's process, creates a session, tries
 * to link a monitor stream to it, starts it and has the devices made. After that each key, motion
 * or button goes through notify, which sends without waiting, while call is the path for requests
 * that need an answer. An empty session path means that the session is over, whether
 * stopRemoteInput or mutter's Closed signal emptied it.
 */
#include "remote_desktop.h"

#include <linux/input-event-codes.h>

#include <functional>

#include "display_config.h"
#include "message.h"

namespace plat::wayland {

namespace {

constexpr const char* kRemoteDesktopName = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kRemoteDesktopPath = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* kSessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char* kScreenCastName = "org.gnome.Mutter.ScreenCast";
constexpr const char* kScreenCastPath = "/org/gnome/Mutter/ScreenCast";
// The limit for each waiting call, not for the whole start, which makes several of them in a row.
constexpr int kTimeoutMs = 5000;

// A call to mutter that waits for its reply.
dbus::Message call(RemoteInput& in, const std::string& service, const std::string& path,
                   const char* interface, const char* method,
                   const std::function<bool(dbus::Writer&)>& args = {}) {
    dbus::Message m = dbus::methodCall(service.c_str(), path.c_str(), interface, method);
    dbus::Writer w(m.get());
    if (!m || (args && !args(w))) {
        in.error = std::string("cannot build ") + method;
        return nullptr;
    }
    dbus::Message reply = dbus::callAndWait(in.bus, m.get(), kTimeoutMs, in.error);
    // The method's name goes in front, since the bus error alone would not tell which step of the
    // start failed.
    if (!reply) in.error = std::string(method) + ": " + in.error;
    return reply;
}

// Takes the result of call directly, so a null reply (the call failed) is tested before its
// signature is looked at. Only a lone object path is accepted; a plain string in its place is
// refused.
bool objectPathOf(dbus::Message reply, std::string& path) {
    dbus::Reader r = dbus::readerOf(reply.get());
    return reply && dbus_message_has_signature(reply.get(), "o") && dbus::get(r, path);
}

// Properties.Get wraps its result in a variant, hence the enter before the string is read. The id
// links a screen cast to this session, and remoteInputSync uses the same question as its round
// trip.
bool sessionId(RemoteInput& in, std::string& id) {
    dbus::Message reply = call(in, in.service, in.session, DBUS_INTERFACE_PROPERTIES, "Get",
                               [](dbus::Writer& w) {
                                   return dbus::put(w, std::string(kSessionInterface)) &&
                                          dbus::put(w, std::string("SessionId"));
                               });
    dbus::Reader r = dbus::readerOf(reply.get()), value;
    return reply && dbus::enter(r, value) && dbus::get(value, id) && !id.empty();
}

// The monitor stream for absolute pointer motion: screen casting needs PipeWire, which a
// session may lack; keys and relative motion work without it.
void linkMonitorStream(RemoteInput& in, std::uint32_t compositorPid, const std::string& id) {
    std::string caster = dbus::ownerOfProcess(in.bus, kScreenCastName, compositorPid);
    std::string config = displayConfigService(in.bus, compositorPid);
    // Each early return below leaves in.stream empty, which startRemoteInput does not count as a
    // failure: the session then runs without absolute motion.
    MonitorLayout layout;
    std::string castSession, stream;
    if (caster.empty() || config.empty() || !readMonitorLayout(in.bus, config, layout) ||
        layout.logical.empty() || layout.logical.front().monitors.empty())
        return;
    // The first monitor of the first logical one is recorded, so the points given to
    // remotePointerTo are in that monitor's coordinates, not in those of a layout with several
    // monitors.
    const std::string connector = layout.logical.front().monitors.front().first;
    // Two steps: a cast session tied to the remote-desktop session by its id, then a stream of the
    // connector within it. Only the stream's path is kept, as NotifyPointerMotionAbsolute needs
    // it; the cast session needs no later call.
    if (!objectPathOf(call(in, caster, kScreenCastPath, kScreenCastName, "CreateSession",
                           [&](dbus::Writer& w) {
                               return dbus::putProperties(w, {{"remote-desktop-session-id", id}});
                           }),
                      castSession) ||
        !objectPathOf(call(in, caster, castSession, "org.gnome.Mutter.ScreenCast.Session",
                           "RecordMonitor",
                           [&](dbus::Writer& w) {
                               return dbus::put(w, connector) && dbus::putProperties(w, {});
                           }),
                      stream))
        return;
    in.stream = stream;
}

// Runs while the bus is being read. The path is compared because the match rule covers every
// session of this sender, and another session's end must not stop ours. The message is left
// unhandled so that other filters still see it.
DBusHandlerResult onClosed(DBusConnection*, DBusMessage* m, void* data) {
    auto& in = *static_cast<RemoteInput*>(data);
    const char* path = dbus_message_get_path(m);
    if (dbus_message_is_signal(m, kSessionInterface, "Closed") && path && in.session == path) {
        in.session.clear();
        in.error = "mutter closed the remote-desktop session";
    }
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

bool notify(RemoteInput& in, const char* method, const std::function<bool(dbus::Writer&)>& args) {
    if (!remoteInputRuns(in)) return false;
    // This may run onClosed and empty in.session, so the session is tested again before its path
    // is used as the destination.
    dbus::serviceBus(in.bus);  // a Closed signal that waits ends the session first
    if (in.session.empty()) return false;
    dbus::Message m = dbus::methodCall(in.service.c_str(), in.session.c_str(), kSessionInterface,
                                       method);
    dbus::Writer w(m.get());
    // True means that the message was handed to the bus connection; a refusal by mutter is not
    // seen here.
    return m && args(w) && dbus::sendOnly(in.bus, m.get());
}

}  // namespace

bool remoteKeysym(RemoteInput& in, std::uint32_t keysym, bool down);

namespace {

// Mutter makes the virtual keyboard and pointer at their first event, and a client sees them
// only after that: the first key would be lost. Keysym 0 is no key (mutter makes the keyboard
// and then refuses it) and a motion by nothing moves nothing, so they make the devices
// without input.
void makeDevices(RemoteInput& in) {
    remoteKeysym(in, 0, true);
    remotePointerBy(in, 0, 0);
    remoteInputSync(in, kTimeoutMs);
}

}  // namespace

bool startRemoteInput(RemoteInput& in, std::uint32_t compositorPid) {
    // A RemoteInput that already runs is ended first, so its old filter and connection do not
    // outlive the new start.
    stopRemoteInput(in);
    if (!dbus::openBus(in.bus, dbus::BusKind::session)) {
        in.error = in.bus.error;
        return false;
    }
    in.service = dbus::ownerOfProcess(in.bus, kRemoteDesktopName, compositorPid);
    if (in.service.empty()) {
        in.error = std::string("the compositor offers no ") + kRemoteDesktopName;
        stopRemoteInput(in);
        return false;
    }
    // The filter holds the address of in, so the RemoteInput must not move or be destroyed before
    // stopRemoteInput. Filter and match are set before CreateSession, so that an early Closed is
    // not missed.
    dbus_connection_add_filter(in.bus.conn, onClosed, &in, nullptr);
    dbus::addMatch(in.bus, "type='signal',interface='" + std::string(kSessionInterface) +
                               "',member='Closed',sender='" + in.service + "'");
    // With the monitor's stream first; where screen casting fails to start (no PipeWire), a
    // session of its own without it still carries keys and relative motion.
    for (bool withStream : {true, false}) {
        std::string id;
        in.stream.clear();
        // The second pass overwrites the first session's path; that session was told to stop at
        // the end of the first pass.
        if (!objectPathOf(call(in, in.service, kRemoteDesktopPath, kRemoteDesktopName,
                               "CreateSession"),
                          in.session) ||
            !sessionId(in, id))
            break;
        if (withStream) linkMonitorStream(in, compositorPid, id);
        if (call(in, in.service, in.session, kSessionInterface, "Start")) {
            makeDevices(in);
            return true;
        }
        // Without a stream a second pass would only repeat the same request. If the first pass
        // linked a stream and Start failed, the session is stopped and the second pass starts one
        // without it; if that fails too, the stream is empty and the loop ends here.
        if (in.stream.empty()) break;
        // The Stop call can overwrite in.error, so the reason Start failed is put back after it.
        std::string why = in.error;
        call(in, in.service, in.session, kSessionInterface, "Stop");
        in.error = why;
    }
    stopRemoteInput(in);
    return false;
}

// Can be called on a RemoteInput that never started or has already stopped. The filter goes while
// the connection still exists. in.error is kept, so a failed start can clean up here and still
// tell its reason.
void stopRemoteInput(RemoteInput& in) {
    if (in.bus.conn) dbus_connection_remove_filter(in.bus.conn, onClosed, &in);
    // Ending the connection ends the session and its stream.
    dbus::closeBus(in.bus);
    in.service.clear();
    in.session.clear();
    in.stream.clear();
}

bool remoteInputRuns(const RemoteInput& in) { return dbus::isOpen(in.bus) && !in.session.empty(); }

bool remoteKeysym(RemoteInput& in, std::uint32_t keysym, bool down) {
    return notify(in, "NotifyKeyboardKeysym",
                  [&](dbus::Writer& w) { return dbus::put(w, keysym) && dbus::putBool(w, down); });
}

bool remoteKeycode(RemoteInput& in, std::uint32_t evdevCode, bool down) {
    return notify(in, "NotifyKeyboardKeycode", [&](dbus::Writer& w) {
        return dbus::put(w, evdevCode) && dbus::putBool(w, down);
    });
}

bool remotePointerTo(RemoteInput& in, double x, double y) {
    // Refused before anything is sent; relative motion and the button do not need the stream.
    if (in.stream.empty()) return false;
    return notify(in, "NotifyPointerMotionAbsolute", [&](dbus::Writer& w) {
        return dbus::put(w, in.stream) && dbus::put(w, x) && dbus::put(w, y);
    });
}

bool remotePointerBy(RemoteInput& in, double dx, double dy) {
    return notify(in, "NotifyPointerMotionRelative",
                  [&](dbus::Writer& w) { return dbus::put(w, dx) && dbus::put(w, dy); });
}

bool remoteLeftButton(RemoteInput& in, bool down) {
    return notify(in, "NotifyPointerButton", [&](dbus::Writer& w) {
        // The cast fixes the D-Bus type: the button travels as a signed 32-bit integer, the keysym
        // and key code as unsigned ones.
        return dbus::put(w, static_cast<std::int32_t>(BTN_LEFT)) && dbus::putBool(w, down);
    });
}

// The bus keeps the order of messages between two connections, so an answer to this question shows
// that the notifications sent before it have reached mutter.
bool remoteInputSync(RemoteInput& in, int) {
    std::string id;
    return remoteInputRuns(in) && sessionId(in, id);
}

}  // namespace plat::wayland
