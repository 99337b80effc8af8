#include "shell_windows.h"

#include <algorithm>

#include "message.h"

namespace plat::wayland {

namespace {

// Cut at a character's start within the limit; C0 controls and DEL become U+FFFD, so a
// title can never carry a line end into a log or a line of the device host's protocol.
std::string cleanText(const std::string& text) {
    std::size_t end = text.size();
    if (end > kMaxShellText) {
        end = kMaxShellText;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    }
    std::string out;
    out.reserve(end);
    for (std::size_t i = 0; i < end; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) out += "\xEF\xBF\xBD";
        else out += static_cast<char>(c);
    }
    return out;
}

bool parseWindow(dbus::Reader& item, ShellWindow& w) {
    dbus::Reader fields;
    std::string title, wmClass;
    if (!dbus::enter(item, fields) || !dbus::get(fields, w.shellId) ||
        !dbus::get(fields, title) || !dbus::get(fields, wmClass) || !dbus::get(fields, w.pid) ||
        !dbus::getBool(fields, w.focused) || !dbus::getBool(fields, w.fullscreen) ||
        !dbus::getBool(fields, w.minimized))
        return false;
    w.title = cleanText(title);
    w.wmClass = cleanText(wmClass);
    return true;
}

ShellWindowIds::Entry* entryOf(ShellWindowIds& ids, std::uint64_t shellId) {
    for (auto& e : ids.entries)
        if (e.shellId == shellId) return &e;
    return nullptr;
}

}  // namespace

bool parseShellWindows(DBusMessage* reply, std::vector<ShellWindow>& windows) {
    int type = reply ? dbus_message_get_type(reply) : DBUS_MESSAGE_TYPE_INVALID;
    if ((type != DBUS_MESSAGE_TYPE_METHOD_RETURN && type != DBUS_MESSAGE_TYPE_SIGNAL) ||
        !dbus_message_has_signature(reply, "a(tssubbb)"))
        return false;
    dbus::Reader r = dbus::readerOf(reply), items;
    std::vector<ShellWindow> parsed;
    dbus::enter(r, items);
    while (dbus::typeAt(items) == DBUS_TYPE_STRUCT && parsed.size() < kMaxShellWindows) {
        ShellWindow w;
        if (!parseWindow(items, w)) return false;
        // A window listed twice is taken once, where it first stands.
        if (std::none_of(parsed.begin(), parsed.end(),
                         [&](const ShellWindow& p) { return p.shellId == w.shellId; }))
            parsed.push_back(std::move(w));
    }
    windows = std::move(parsed);
    return true;
}

void applyShellWindows(ToplevelTable& table, ShellWindowIds& ids,
                       const std::vector<ShellWindow>& windows) {
    std::erase_if(ids.entries, [&](const ShellWindowIds::Entry& e) {
        bool gone = std::none_of(windows.begin(), windows.end(),
                                 [&](const ShellWindow& w) { return w.shellId == e.shellId; });
        if (gone) onClosed(table, e.id);
        return gone;
    });
    // Bottom first, so that a new window on top is also the newest in the table's order.
    for (auto w = windows.rbegin(); w != windows.rend(); ++w) {
        ShellWindowIds::Entry* e = entryOf(ids, w->shellId);
        if (!e) e = &ids.entries.emplace_back(
                    ShellWindowIds::Entry{w->shellId, onToplevelCreated(table)});
        std::vector<std::uint32_t> states;
        if (w->focused) states.push_back(static_cast<std::uint32_t>(ToplevelState::activated));
        if (w->fullscreen) states.push_back(static_cast<std::uint32_t>(ToplevelState::fullscreen));
        if (w->minimized) states.push_back(static_cast<std::uint32_t>(ToplevelState::minimized));
        onTitle(table, e->id, w->title);
        onAppId(table, e->id, w->wmClass);
        onProcessId(table, e->id, w->pid);
        onState(table, e->id, states.data(), states.size());
        onDone(table, e->id);
    }
}

void clearShellWindows(ToplevelTable& table, ShellWindowIds& ids) {
    for (const auto& e : ids.entries) onClosed(table, e.id);
    ids.entries.clear();
}

std::uint64_t shellIdOf(const ShellWindowIds& ids, ToplevelId id) {
    for (const auto& e : ids.entries)
        if (e.id == id) return e.shellId;
    return 0;
}


}  // namespace plat::wayland
