#include "program_paths.h"

#include <algorithm>
#include <vector>

#include "desktop_apps.h"
#include "sway_ipc.h"
#include "sway_windows.h"

namespace plat::wayland {

namespace {

// sway's windows as far as this process has followed them, and the pids found so far (a
// toplevel keeps its process for life; its id is never reused).
struct SwayState {
    IpcEvents events;
    std::vector<SwayWindow> windows;
    std::vector<std::pair<ToplevelId, std::uint32_t>> found;
};

SwayState& sway() {
    static SwayState* s = new SwayState;  // never destroyed: used until exit
    return *s;
}

bool readTree(SwayState& s, const std::string& socket) {
    std::string reply;
    if (!swayRequest(socket, kIpcGetTree, "", reply)) return false;
    auto tree = parseJson(reply);
    if (!tree) return false;
    s.windows = windowsOfTree(*tree);
    return true;
}

// Subscribes first and reads the tree after, so no change falls between the two; a
// connection that ended (sway drops a reader that falls far behind) is made again.
void follow(SwayState& s, const std::string& socket) {
    if (s.events.fd < 0) {
        if (!openIpcEvents(s.events, socket, R"(["window"])")) return;
        readTree(s, socket);
    }
    readIpcEvents(s.events, [&](const IpcMessage& m) {
        if (m.type != kIpcWindowEvent) return;
        if (auto event = parseJson(m.payload)) applyWindowEvent(s.windows, *event);
    });
}

std::uint32_t swayProcessId(SwayState& s, const Toplevel& t) {
    std::string socket = swaySocket();
    if (socket.empty()) return 0;
    follow(s, socket);
    const ToplevelProperties& p = t.current;
    std::uint32_t pid = matchProcessId(s.windows, p.appId, p.title, p.activated);
    // Not there yet (the window's events still on their way) or ambiguous: ask afresh.
    if (pid == 0 && readTree(s, socket))
        pid = matchProcessId(s.windows, p.appId, p.title, p.activated);
    return pid;
}

const Toplevel* standInToplevel(const Connection& conn, std::uint32_t processId) {
    if (!isStandInProcessId(processId)) return nullptr;
    return findToplevel(conn.toplevels, processId & ~kStandInProcessBit);
}

}  // namespace

std::uint32_t standInProcessId(ToplevelId id) {
    return id == 0 || (id & kStandInProcessBit) ? 0 : kStandInProcessBit | id;
}

bool isStandInProcessId(std::uint32_t processId) {
    return (processId & kStandInProcessBit) && processId != kStandInProcessBit;
}

std::uint32_t toplevelProcessId(Connection& conn, ToplevelId id) {
    SwayState& s = sway();
    std::erase_if(s.found, [&](const auto& f) { return !findToplevel(conn.toplevels, f.first); });
    const Toplevel* t = findToplevel(conn.toplevels, id);
    if (!t) return 0;
    if (t->current.pid) return t->current.pid;  // the window source told it
    for (const auto& [toplevel, pid] : s.found)
        if (toplevel == id) return pid;
    if (std::uint32_t pid = swayProcessId(s, *t)) {
        s.found.emplace_back(id, pid);
        return pid;
    }
    return standInProcessId(id);
}

bool isDesktopPart(Connection& conn, ToplevelId id) {
    const Toplevel* t = findToplevel(conn.toplevels, id);
    if (!t) return false;
    if (t->current.desktopPart) return true;
    std::string socket = swaySocket();
    if (socket.empty()) return false;
    SwayState& s = sway();
    follow(s, socket);
    return matchDesktopPart(s.windows, t->current.appId, t->current.title);
}

bool focusProcessWindow(std::uint32_t processId) {
    std::string socket = swaySocket();
    if (socket.empty() || processId == 0) return false;
    SwayState& s = sway();
    follow(s, socket);
    auto find = [&]() -> const SwayWindow* {
        const SwayWindow* found = nullptr;
        for (const SwayWindow& w : s.windows)
            if (w.pid == processId && (!found || w.focused)) found = &w;
        return found;
    };
    const SwayWindow* w = find();
    if (!w && readTree(s, socket)) w = find();
    return w && swayCommand(socket, "[con_id=" + std::to_string(w->id) + "] focus");
}

std::string standInProgram(const Connection& conn, std::uint32_t processId) {
    const Toplevel* t = standInToplevel(conn, processId);
    return t ? appIdProgram(t->current.appId) : std::string();
}

}  // namespace plat::wayland
