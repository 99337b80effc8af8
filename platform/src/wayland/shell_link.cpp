/*
 * Keeps a ToplevelTable in step with the windows that a service on the session bus lists, and
 * sends it requests about them. The service is used only once shellAnswers has found that its bus
 * name belongs to the compositor's process; the name's owner is then remembered until the name
 * changes hands. Signals read by onMessage merely mark the list stale and keep the newest one, and
 * refreshShellWindows applies it to the table when asked. openShellLink comes first, and
 * serviceShellLink reads what the bus holds.
 */
#include "shell_link.h"

#include "message.h"

namespace plat::wayland {

namespace {

constexpr int kCallTimeoutMs = 2000;

// Everything learned from the old owner goes together, its windows in the table included, so
// nothing of a service that left is shown or asked about. The next shellAnswers checks the new
// owner from the start.
void forgetOwner(ShellLink& link) {
    link.owner.clear();
    link.stale = true;
    link.latest.reset();
    if (link.table) clearShellWindows(*link.table, link.ids);
}

DBusHandlerResult onMessage(DBusConnection*, DBusMessage* m, void* data) {
    auto& link = *static_cast<ShellLink*>(data);
    if (dbus_message_is_signal(m, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
        dbus::Reader r = dbus::readerOf(m);
        std::string name;
        if (dbus::get(r, name) && name == kShellBusName) {
            forgetOwner(link);
            // The refusal was for one owner; after a change of hands the name is worth another
            // check.
            link.refused.clear();
        }
    } else if (dbus_message_is_signal(m, kShellInterface, "Changed")) {
        // Only from the checked owner: another program's signals change nothing.
        const char* sender = dbus_message_get_sender(m);
        if (sender && !link.owner.empty() && link.owner == sender) {
            // The signal carries the list: only the last one is read, when asked.
            link.latest.reset(dbus_message_ref(m));
            link.stale = true;
        }
    }
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

dbus::Message request(const char* method) {
    return dbus::methodCall(kShellBusName, kShellObjectPath, kShellInterface, method);
}

// Sends a request to the checked owner (by its unique name, so that a program that took the
// name meanwhile never gets it) and reads its boolean answer.
bool ask(ShellLink& link, dbus::Message call) {
    // shellAnswers must come before the next line, because it is what fills in link.owner.
    if (!call || !shellAnswers(link)) return false;
    dbus_message_set_destination(call.get(), link.owner.c_str());
    std::string error;
    dbus::Message reply = dbus::callAndWait(link.bus, call.get(), kCallTimeoutMs, error);
    dbus::Reader r = dbus::readerOf(reply.get());
    bool done = false;
    // False covers a missing reply, an answer of another type and the shell's own no alike.
    return reply && dbus::getBool(r, done) && done;
}

// A toplevel without a shell id is refused before anything is sent. With on null the message
// carries the id alone, as for Activate and Close; SetFullscreen adds the boolean.
bool askAbout(ShellLink& link, const char* method, ToplevelId id, const bool* on = nullptr) {
    std::uint64_t shellId = shellIdOf(link.ids, id);
    if (shellId == 0) return false;
    dbus::Message call = request(method);
    dbus::Writer w(call.get());
    if (!call || !dbus::put(w, shellId) || (on && !dbus::putBool(w, *on))) return false;
    return ask(link, std::move(call));
}

}  // namespace

// True means that the bus is open, not that the service is there. The filter keeps the address of
// link, and link keeps that of table, so both must stay in place until closeShellLink.
bool openShellLink(ShellLink& link, std::uint32_t compositorPid, ToplevelTable& table) {
    // This comes before link.table is set, so the windows of an earlier link are cleared from the
    // table they were put in.
    closeShellLink(link);
    link.compositorPid = compositorPid;
    link.table = &table;
    if (!dbus::openBus(link.bus, dbus::BusKind::session)) return false;
    if (!dbus_connection_add_filter(link.bus.conn, onMessage, &link, nullptr)) {
        dbus::closeBus(link.bus);
        return false;
    }
    // Subscribed before the first question, so that no change falls between the two.
    dbus::addMatch(link.bus, std::string("type='signal',sender='") + DBUS_SERVICE_DBUS +
                                 "',member='NameOwnerChanged',arg0='" + kShellBusName + "'");
    dbus::addMatch(link.bus, std::string("type='signal',interface='") + kShellInterface +
                                 "',member='Changed',path='" + kShellObjectPath + "'");
    return true;
}

void closeShellLink(ShellLink& link) {
    if (link.bus.conn) dbus_connection_remove_filter(link.bus.conn, onMessage, &link);
    dbus::closeBus(link.bus);
    if (link.table) clearShellWindows(*link.table, link.ids);
    link.owner.clear();
    link.refused.clear();
    link.stale = true;
    link.latest.reset();
}

bool shellAnswers(ShellLink& link) {
    if (!link.owner.empty()) return true;
    if (!dbus::isOpen(link.bus)) return false;
    std::string owner = dbus::nameOwner(link.bus, kShellBusName);
    // An owner that failed the check is remembered, so its process is not asked for again at each
    // query: if :1.42 is refused, later calls stop here until the name changes hands.
    if (owner.empty() || owner == link.refused) return false;
    // With a compositor pid of 0 no owner can be matched, so each one is refused.
    if (link.compositorPid == 0 || dbus::peerProcessId(link.bus, owner) != link.compositorPid) {
        link.refused = owner;
        return false;
    }
    link.owner = owner;
    link.stale = true;
    return true;
}

const char* shellExtensionFor(const std::string& shellVersion) {
    int major = 0;
    for (char c : shellVersion) {
        // Reads the leading number only: "45.2" gives 45 and the module extension, "3.38" gives 3
        // and the other one, and so does an empty string, which gives 0. The bound ends the loop
        // before a long run of digits could overflow.
        if (c < '0' || c > '9' || major > 1000) break;
        major = major * 10 + (c - '0');
    }
    return major >= 45 ? kShellModuleExtensionUuid : kShellExtensionUuid;
}

std::string runningShellVersion(dbus::Bus& bus) {
    dbus::Message get = dbus::methodCall("org.gnome.Shell", "/org/gnome/Shell",
                                         DBUS_INTERFACE_PROPERTIES, "Get");
    dbus::Writer w(get.get());
    if (!get || !dbus::put(w, std::string("org.gnome.Shell")) ||
        !dbus::put(w, std::string("ShellVersion")))
        return {};
    std::string error, version;
    dbus::Message reply = dbus::callAndWait(bus, get.get(), kCallTimeoutMs, error);
    dbus::Reader r = dbus::readerOf(reply.get()), value;
    if (!reply || !dbus::enter(r, value) || !dbus::get(value, version)) return {};
    return version;
}

bool refreshShellWindows(ShellLink& link) {
    if (!shellAnswers(link)) return false;
    if (!link.stale) return true;
    // The last signal's list, when it has one: no round trip to a shell that may be busy
    // drawing the change it tells.
    std::vector<ShellWindow> windows;
    // Taken out of the link, so a signal is used once at most; if its list cannot be read, the
    // question below replaces it.
    dbus::Message signalled = std::move(link.latest);
    if (parseShellWindows(signalled.get(), windows)) {
        link.stale = false;
        applyShellWindows(*link.table, link.ids, windows);
        return true;
    }
    dbus::Message call = request("GetWindows");
    if (!call) return false;
    dbus_message_set_destination(call.get(), link.owner.c_str());
    // Cleared before asking: a change signalled while the answer travels is read next time.
    link.stale = false;
    std::string error;
    dbus::Message reply = dbus::callAndWait(link.bus, call.get(), kCallTimeoutMs, error);
    if (!parseShellWindows(reply.get(), windows)) {
        // Marked stale again so that the next call asks anew; until then the table keeps the
        // windows it had.
        link.stale = true;
        return false;
    }
    applyShellWindows(*link.table, link.ids, windows);
    return true;
}

int shellLinkFd(const ShellLink& link) { return dbus::busFd(link.bus); }

// A lost bus closes the whole link and clears its windows; it stays closed until openShellLink is
// called again.
bool serviceShellLink(ShellLink& link) {
    if (!link.bus.conn) return false;
    if (dbus::serviceBus(link.bus)) return true;
    closeShellLink(link);
    return false;
}

bool shellActivate(ShellLink& link, ToplevelId id) { return askAbout(link, "Activate", id); }
bool shellClose(ShellLink& link, ToplevelId id) { return askAbout(link, "Close", id); }
bool shellSetFullscreen(ShellLink& link, ToplevelId id, bool on) {
    return askAbout(link, "SetFullscreen", id, &on);
}
// Concerns no single window, so it skips the id lookup of askAbout and goes to ask directly.
bool shellShowDesktop(ShellLink& link, bool show) {
    dbus::Message call = request("ShowDesktop");
    dbus::Writer w(call.get());
    return call && dbus::putBool(w, show) && ask(link, std::move(call));
}


}  // namespace plat::wayland
