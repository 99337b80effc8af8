// The one way events reach the watches that follow windows from them (the foreground window,
// the window list, the root's children): the message loop hands over each event it reads,
// and a query first takes in what has arrived. Also the event selection each watch asked
// for on a window.
#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

#include <unordered_map>

#include "x11.h"

namespace plat::x11 {
namespace {

struct Selection {
    long masks[2] = {0, 0};  // by Watcher
    long all() const { return masks[0] | masks[1]; }
};

std::unordered_map<::Window, Selection>& selections() {
    static std::unordered_map<::Window, Selection> kept;
    return kept;
}

// Windows this connection created itself (their ids come from its own range).
bool createdHere(::Display* dpy, ::Window w) {
    const xcb_setup_t* setup = xcb_get_setup(XGetXCBConnection(dpy));
    return (w & ~static_cast<::Window>(setup->resource_id_mask)) == setup->resource_id_base;
}

// Our own windows are made with StructureNotifyMask, which the message loop needs to hear
// of their destruction by another client; no watch's release may take it from them.
long baseMask(::Display* dpy, ::Window w) {
    return createdHere(dpy, w) ? StructureNotifyMask : NoEventMask;
}

// Kinds the message loop has no use for. It needs DestroyNotify of its own windows only,
// as each window reports it itself: another window's, or one reported to a parent, is ours.
bool takenHere(::Display* dpy, const XEvent& e) {
    switch (e.type) {
        case PropertyNotify: case FocusIn: case FocusOut: case CreateNotify:
        case ConfigureNotify: case MapNotify: case UnmapNotify: case ReparentNotify:
        case GravityNotify: case CirculateNotify:
            return true;
        case DestroyNotify:
            return e.xdestroywindow.event != e.xdestroywindow.window ||
                   !createdHere(dpy, e.xdestroywindow.window);
        default:
            return false;
    }
}

Bool scanEvent(::Display* dpy, XEvent* e, XPointer) {
    noteWatchedEvent(*e);
    return takenHere(dpy, *e) ? True : False;
}

}  // namespace

void noteWatchedEvent(const XEvent& e) {
    foregroundTakes(e);
    windowListTakes(e);
    rootStackTakes(e);
    if (e.type == DestroyNotify) selections().erase(e.xdestroywindow.window);
}

void catchUpEvents(::Display* dpy) {
    // Also moves into Xlib's queue what XCB read while it waited for a reply.
    XEventsQueued(dpy, QueuedAfterReading);
    XEvent taken;
    while (XCheckIfEvent(dpy, &taken, scanEvent, nullptr)) {
    }
}

void selectEvents(::Display* dpy, ::Window w, Watcher who, long mask) {
    Selection& s = selections()[w];
    long before = s.all();
    s.masks[static_cast<int>(who)] |= mask;
    if (s.all() != before) XSelectInput(dpy, w, s.all() | baseMask(dpy, w));
}

void releaseEvents(::Display* dpy, ::Window w, Watcher who) {
    auto it = selections().find(w);
    if (it == selections().end()) return;
    long before = it->second.all();
    it->second.masks[static_cast<int>(who)] = 0;
    long now = it->second.all();
    if (now == 0) selections().erase(it);
    if (now != before) XSelectInput(dpy, w, now | baseMask(dpy, w));
}

}  // namespace plat::x11
