/*
 * Turns the screen by reading mutter's whole monitor layout over D-Bus, changing one transform and
 * sending the layout back. The read joins two parts of the reply: the monitors give each
 * connector's current mode, and the logical monitors then look their modes up there, because
 * applying needs mode ids that the logical part lacks. The functions behind kMutterOutputs open a
 * session bus per call and keep nothing between calls, so each turn starts from a fresh layout and
 * serial.
 */
#include "display_config.h"

#include <algorithm>

#include "compositor.h"
#include "message.h"
#include "process_connection.h"

namespace plat::wayland {

namespace {

constexpr const char* kDisplayConfigName = "org.gnome.Mutter.DisplayConfig";
constexpr const char* kDisplayConfigPath = "/org/gnome/Mutter/DisplayConfig";
// Applies to each call separately. A turn makes two, the read and the apply, so these alone can
// block for up to 10 seconds.
constexpr int kTimeoutMs = 5000;
constexpr std::uint32_t kApplyTemporarily = 1;

// The boolean "is-current" of a mode's a{sv}.
bool isCurrent(dbus::Reader& props) {
    dbus::Reader entries, entry, value;
    bool current = false;
    if (!dbus::enter(props, entries)) return false;
    // The loop has no step of its own: it relies on enter moving the outer reader past the
    // container it opens. The loops over monitors, modes and specs below rely on the same. A mode
    // without the key counts as not current.
    while (dbus::typeAt(entries) == DBUS_TYPE_DICT_ENTRY) {
        std::string key;
        if (dbus::enter(entries, entry) && dbus::get(entry, key) && key == "is-current" &&
            dbus::enter(entry, value))
            dbus::getBool(value, current);
    }
    return current;
}

// (ssss): the connector first.
bool readSpec(dbus::Reader& r, std::string& connector) {
    dbus::Reader monitorId;
    // The other three strings stay unread; that does no harm, since the caller's reader already
    // stands behind the struct.
    return dbus::enter(r, monitorId) && dbus::get(monitorId, connector);
}

// a((ssss)a(siiddada{sv})a{sv}): each monitor's connector and current mode.
bool readMonitors(dbus::Reader& r, MonitorLayout& layout,
                  std::vector<std::pair<std::string, std::string>>& currentModes) {
    dbus::Reader monitors, monitor, modes, mode;
    if (!dbus::enter(r, monitors)) return false;
    while (dbus::typeAt(monitors) == DBUS_TYPE_STRUCT) {
        std::string connector, current;
        if (!dbus::enter(monitors, monitor) || !readSpec(monitor, connector) ||
            !dbus::enter(monitor, modes))
            return false;
        while (dbus::typeAt(modes) == DBUS_TYPE_STRUCT) {
            std::string id;
            if (!dbus::enter(modes, mode) || !dbus::get(mode, id)) return false;
            // A mode is (siiddada{sv}). After the id come i, i, d, d and ad, five values, and
            // skipping them leaves the reader on the a{sv} that isCurrent expects.
            for (int i = 0; i < 5; ++i) dbus::skip(mode);  // size, refresh, scales
            if (isCurrent(mode)) current = id;
        }
        layout.connectors.push_back(connector);
        // A monitor with no current mode is kept with an empty mode string, which readLogical
        // tests for.
        currentModes.emplace_back(connector, current);
    }
    return true;
}

// a(iiduba(ssss)a{sv})
bool readLogical(dbus::Reader& r, MonitorLayout& layout,
                 const std::vector<std::pair<std::string, std::string>>& currentModes) {
    dbus::Reader list, item, specs;
    if (!dbus::enter(r, list)) return false;
    while (dbus::typeAt(list) == DBUS_TYPE_STRUCT) {
        LogicalMonitor lm;
        // The reads follow the signature iiduba in order, so they cannot be rearranged. getBool is
        // separate because a D-Bus boolean is 32 bits wide, unlike a C++ bool.
        if (!dbus::enter(list, item) || !dbus::get(item, lm.x) || !dbus::get(item, lm.y) ||
            !dbus::get(item, lm.scale) || !dbus::get(item, lm.transform) ||
            !dbus::getBool(item, lm.primary) || !dbus::enter(item, specs))
            return false;
        while (dbus::typeAt(specs) == DBUS_TYPE_STRUCT) {
            std::string connector;
            if (!readSpec(specs, connector)) return false;
            auto mode = std::find_if(currentModes.begin(), currentModes.end(),
                                     [&](const auto& m) { return m.first == connector; });
            // A logical monitor whose mode is unknown could not be sent back, so the whole read
            // fails instead of yielding a layout with a gap.
            if (mode == currentModes.end() || mode->second.empty()) return false;
            lm.monitors.emplace_back(connector, mode->second);
        }
        layout.logical.push_back(std::move(lm));
    }
    return true;
}

// Writes a shape that differs from the one read: each monitor goes out as connector, mode id and
// empty properties instead of four strings, and the logical monitor has no trailing properties.
bool putLogical(dbus::Writer& w, const LogicalMonitor& lm) {
    DBusMessageIter item, monitors;
    if (!dbus_message_iter_open_container(&w.iter, DBUS_TYPE_STRUCT, nullptr, &item)) return false;
    // From here on the struct is written and closed through f.iter, not through item.
    dbus::Writer f(item);
    bool ok = dbus::put(f, static_cast<std::int32_t>(lm.x)) &&
              dbus::put(f, static_cast<std::int32_t>(lm.y)) && dbus::put(f, lm.scale) &&
              dbus::put(f, lm.transform) && dbus::putBool(f, lm.primary) &&
              dbus_message_iter_open_container(&f.iter, DBUS_TYPE_ARRAY, "(ssa{sv})", &monitors);
    if (!ok) return false;
    for (const auto& [connector, mode] : lm.monitors) {
        DBusMessageIter monitor;
        if (!dbus_message_iter_open_container(&monitors, DBUS_TYPE_STRUCT, nullptr, &monitor))
            return false;
        dbus::Writer m(monitor);
        // The earlier ok is tested last, so after a failure the remaining writes and closes still
        // run while the result stays false.
        ok = dbus::put(m, connector) && dbus::put(m, mode) && dbus::putProperties(m, {}) && ok;
        ok = dbus_message_iter_close_container(&monitors, &m.iter) && ok;
    }
    ok = dbus_message_iter_close_container(&f.iter, &monitors) && ok;
    return dbus_message_iter_close_container(&w.iter, &f.iter) && ok;
}

// Falls back to the first logical monitor when none is marked primary; null only for an empty
// layout. The pointer leads into layout.logical, so that vector must not grow or shrink while it
// is in use.
LogicalMonitor* primaryOf(MonitorLayout& layout) {
    for (LogicalMonitor& lm : layout.logical)
        if (lm.primary) return &lm;
    return layout.logical.empty() ? nullptr : &layout.logical.front();
}

}  // namespace

bool readMonitorLayout(dbus::Bus& bus, const std::string& service, MonitorLayout& layout) {
    dbus::Message call = dbus::methodCall(service.c_str(), kDisplayConfigPath, kDisplayConfigName,
                                          "GetCurrentState");
    std::string error;
    dbus::Message reply = dbus::callAndWait(bus, call.get(), kTimeoutMs, error);
    // Checking the full signature first means the readers below meet the types they expect. An
    // error reply or a differently shaped one ends here.
    if (!reply || !dbus_message_has_signature(
                      reply.get(), "ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv}"))
        return false;
    dbus::Reader r = dbus::readerOf(reply.get());
    MonitorLayout read;
    std::vector<std::pair<std::string, std::string>> currentModes;
    // Monitors must come before logical monitors, both because the message has them in that order
    // and because readLogical needs currentModes filled. Everything goes into a local, so the
    // caller's layout is untouched on failure.
    if (!dbus::get(r, read.serial) || !readMonitors(r, read, currentModes) ||
        !readLogical(r, read, currentModes))
        return false;
    layout = std::move(read);
    return true;
}

bool applyMonitorLayout(dbus::Bus& bus, const std::string& service, const MonitorLayout& layout,
                        std::string& error) {
    dbus::Message call = dbus::methodCall(service.c_str(), kDisplayConfigPath, kDisplayConfigName,
                                          "ApplyMonitorsConfig");
    if (!call) return false;
    dbus::Writer w(call.get());
    DBusMessageIter list;
    // The serial ties the request to the state it was read from; mutter refuses an outdated one,
    // so the layout must come from a recent readMonitorLayout.
    bool ok = dbus::put(w, layout.serial) && dbus::put(w, kApplyTemporarily) &&
              dbus_message_iter_open_container(&w.iter, DBUS_TYPE_ARRAY, "(iiduba(ssa{sv}))", &list);
    if (!ok) return false;
    dbus::Writer items(list);
    for (const LogicalMonitor& lm : layout.logical) ok = putLogical(items, lm) && ok;
    ok = dbus_message_iter_close_container(&w.iter, &items.iter) && ok;
    // A message that was not built completely is never sent. In that case error keeps its earlier
    // content, so an empty error does not mean success.
    if (!ok || !dbus::putProperties(w, {})) return false;
    return dbus::callAndWait(bus, call.get(), kTimeoutMs, error) != nullptr;
}

std::string displayConfigService(dbus::Bus& bus, std::uint32_t compositorPid) {
    return dbus::ownerOfProcess(bus, kDisplayConfigName, compositorPid);
}

bool mutterTransform(std::uint32_t compositorPid, int& transform) {
    dbus::Bus bus;
    MonitorLayout layout;
    if (!dbus::openBus(bus, dbus::BusKind::session)) return false;
    std::string service = displayConfigService(bus, compositorPid);
    LogicalMonitor* primary = nullptr;
    // The order matters: primaryOf is evaluated only once the layout has been read. On any failure
    // transform keeps its old value.
    if (service.empty() || !readMonitorLayout(bus, service, layout) ||
        !(primary = primaryOf(layout)))
        return false;
    transform = static_cast<int>(primary->transform);
    return true;
}

bool setMutterTransform(std::uint32_t compositorPid, int transform) {
    dbus::Bus bus;
    MonitorLayout layout;
    if (!dbus::openBus(bus, dbus::BusKind::session)) return false;
    std::string service = displayConfigService(bus, compositorPid), error;
    LogicalMonitor* primary = nullptr;
    if (service.empty() || !readMonitorLayout(bus, service, layout) ||
        !(primary = primaryOf(layout)))
        return false;
    // Writes through the pointer into layout, so only this entry changes. With 1 asked for, a
    // primary at 0 goes out as 1, while a second monitor goes out with the position, scale, mode
    // and transform just read.
    primary->transform = static_cast<std::uint32_t>(transform);
    return applyMonitorLayout(bus, service, layout, error);
}

namespace {

// Mutter's own process, as this process's connection knows it.
std::uint32_t compositor() {
    Connection* conn = processConnection();
    // 0 means no known compositor process; canTurn and turn both stop on it before opening a bus.
    return conn ? compositorProcessId(*conn) : 0;
}

bool canTurn() {
    dbus::Bus bus;
    std::uint32_t pid = compositor();
    // Only checks that the compositor's process owns the name. The layout is not read, so turn can
    // still fail after this returned true.
    return pid && dbus::openBus(bus, dbus::BusKind::session) &&
           !displayConfigService(bus, pid).empty();
}

bool turn(int transform) {
    std::uint32_t pid = compositor();
    return pid && setMutterTransform(pid, transform);
}

}  // namespace

// The null entries are the power functions. powerControl in display.cpp tests hasPower for null
// before calling it and so passes this control over. The extern is needed because a
// namespace-scope const would otherwise be local to this source file.
extern const OutputControl kMutterOutputs = {
    "mutter's display configuration", canTurn, turn, nullptr, nullptr, nullptr,
};

}  // namespace plat::wayland
