/*
 * Turns a stream of toplevel events into a table that can be queried at once. The setters write
 * only to an entry's pending half, and onDone copies that half to current, the half the queries
 * judge by. Creations and activations draw their stamps from one counter, and those stamps decide
 * the foreground toplevel and the listing order. An event whose id is not in the table changes
 * nothing.
 */
#include "toplevels.h"

#include <algorithm>

namespace plat::wayland {

namespace {

Toplevel* find(ToplevelTable& table, ToplevelId id) {
    for (auto& t : table.toplevels)
        if (t.id == id) return &t;
    return nullptr;
}

}  // namespace

ToplevelId onToplevelCreated(ToplevelTable& table) {
    Toplevel t;
    t.id = table.nextId++;
    if (table.nextId == 0) table.nextId = 1;  // after 2^32 toplevels: wrap past 0
    t.createdAt = ++table.clock;
    table.toplevels.push_back(std::move(t));
    return table.toplevels.back().id;
}

void onTitle(ToplevelTable& table, ToplevelId id, std::string_view title) {
    if (Toplevel* t = find(table, id)) t->pending.title = title;
}

void onProcessId(ToplevelTable& table, ToplevelId id, std::uint32_t pid) {
    if (Toplevel* t = find(table, id)) t->pending.pid = pid;
}

void onAppId(ToplevelTable& table, ToplevelId id, std::string_view appId) {
    if (Toplevel* t = find(table, id)) t->pending.appId = appId;
}

void onState(ToplevelTable& table, ToplevelId id, const std::uint32_t* states, std::size_t count) {
    Toplevel* t = find(table, id);
    if (!t) return;
    ToplevelProperties& p = t->pending;
    // The array names only the states that hold, so all four are cleared first. After {2, 3}, an
    // array of {2} keeps activated and drops fullscreen; an empty array drops all four.
    p.activated = p.fullscreen = p.maximized = p.minimized = false;
    for (std::size_t i = 0; i < count; ++i) {
        switch (static_cast<ToplevelState>(states[i])) {
            case ToplevelState::activated: p.activated = true; break;
            case ToplevelState::fullscreen: p.fullscreen = true; break;
            case ToplevelState::maximized: p.maximized = true; break;
            case ToplevelState::minimized: p.minimized = true; break;
        }
    }
}

void onDesktopPart(ToplevelTable& table, ToplevelId id, bool desktopPart) {
    if (Toplevel* t = find(table, id)) t->pending.desktopPart = desktopPart;
}

void onDone(ToplevelTable& table, ToplevelId id) {
    Toplevel* t = find(table, id);
    if (!t) return;
    // Only a change to activated counts as an activation: a done that repeats the state
    // (a title change of the focused window) keeps the order.
    if (t->pending.activated && !(t->announced && t->current.activated))
        t->activatedAt = ++table.clock;
    // A copy, not a move: later events bring only what changed, so pending must keep the rest. A
    // new title followed by a done leaves the app_id as it was.
    t->current = t->pending;
    t->announced = true;
}

void onClosed(ToplevelTable& table, ToplevelId id) {
    std::erase_if(table.toplevels, [id](const Toplevel& t) { return t.id == id; });
}

// nextId and clock keep counting, so toplevels created afterwards do not take over the ids just
// dropped.
void clearToplevels(ToplevelTable& table) { table.toplevels.clear(); }

// The pointer leads into the vector, so it holds only until a toplevel is created, closed or
// cleared.
const Toplevel* findToplevel(const ToplevelTable& table, ToplevelId id) {
    for (const auto& t : table.toplevels)
        if (t.id == id && t.announced) return &t;
    return nullptr;
}

ToplevelId foregroundToplevel(const ToplevelTable& table) {
    const Toplevel* best = nullptr;
    for (const auto& t : table.toplevels)
        if (t.announced && t.current.activated && (!best || t.activatedAt > best->activatedAt))
            best = &t;
    return best ? best->id : 0;
}

std::vector<ToplevelId> toplevelsInOrder(const ToplevelTable& table) {
    std::vector<const Toplevel*> order;
    for (const auto& t : table.toplevels)
        if (t.announced) order.push_back(&t);
    // Say A, B and C are created at 1, 2 and 3, C is activated at 4, A at 5, and D is created at
    // 6. The order is then A, C, D, B.
    std::stable_sort(order.begin(), order.end(), [](const Toplevel* a, const Toplevel* b) {
        if ((a->activatedAt != 0) != (b->activatedAt != 0)) return a->activatedAt != 0;
        if (a->activatedAt != b->activatedAt) return a->activatedAt > b->activatedAt;
        return a->createdAt > b->createdAt;
    });
    std::vector<ToplevelId> ids;
    for (const Toplevel* t : order) ids.push_back(t->id);
    return ids;
}

}  // namespace plat::wayland
