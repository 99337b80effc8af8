// The root's children in stacking order, kept from the root's substructure events so that a
// window search needs no query of the tree while nothing changed. A reading is taken as the
// start; each event on the root then changes it as the server changed the tree: a window
// made or reparented to the root goes on top, one destroyed or reparented away goes, one
// restacked goes directly above its new lower sibling (or to the bottom), a circulated one
// to the top or the bottom. An event that does not fit what is kept (a window unknown, one
// made twice) means something was missed: the stack is dropped and read again.
//
// The events that came with a reading are in the queue together with those that predate
// it; an event's serial is the last request of ours the server had handled when it sent
// it, so one lower than the tree request's sequence is in the reading already.
#include <algorithm>

#include "x11.h"
#include "x11_util.h"

namespace plat::x11 {
namespace {

struct RootStack {
    bool kept = false;
    std::vector<::Window> children;  // bottom to top
    bool takingReading = false;      // the events queued with the reading are taken in
    std::uint32_t readAt = 0;        // the reading's tree request
};

RootStack& stack() {
    static RootStack kept;
    return kept;
}

bool predatesReading(const RootStack& s, unsigned long serial) {
    return s.takingReading && sequenceAfter(s.readAt, static_cast<std::uint32_t>(serial));
}

using Iter = std::vector<::Window>::iterator;

Iter find(RootStack& s, ::Window w) { return std::find(s.children.begin(), s.children.end(), w); }

// Takes w out, to be put back elsewhere; false when it is not kept.
bool takeOut(RootStack& s, ::Window w) {
    Iter it = find(s, w);
    if (it == s.children.end()) return false;
    s.children.erase(it);
    return true;
}

bool putOnTop(RootStack& s, ::Window w) {
    if (find(s, w) != s.children.end()) return false;
    s.children.push_back(w);
    return true;
}

// Directly above sibling, or at the bottom for None.
bool placeAbove(RootStack& s, ::Window w, ::Window sibling) {
    if (w == sibling || !takeOut(s, w)) return false;
    if (sibling == None) {
        s.children.insert(s.children.begin(), w);
        return true;
    }
    Iter below = find(s, sibling);
    if (below == s.children.end()) return false;
    s.children.insert(below + 1, w);
    return true;
}

// Applies an event on the root; false when it does not fit what is kept.
bool apply(RootStack& s, const XEvent& e, ::Window root) {
    switch (e.type) {
        case CreateNotify:
            return e.xcreatewindow.parent != root || putOnTop(s, e.xcreatewindow.window);
        case DestroyNotify:
            return e.xdestroywindow.event != root || takeOut(s, e.xdestroywindow.window);
        case ReparentNotify:
            if (e.xreparent.event != root) return true;
            if (e.xreparent.parent != root) return takeOut(s, e.xreparent.window);
            takeOut(s, e.xreparent.window);  // one reparented to the root again goes on top
            return putOnTop(s, e.xreparent.window);
        case ConfigureNotify:  // the root's own (a screen resized) has no siblings
            return e.xconfigure.event != root || e.xconfigure.window == root ||
                   placeAbove(s, e.xconfigure.window, e.xconfigure.above);
        case CirculateNotify:
            if (e.xcirculate.event != root) return true;
            if (e.xcirculate.place == PlaceOnTop)
                return takeOut(s, e.xcirculate.window) && putOnTop(s, e.xcirculate.window);
            return placeAbove(s, e.xcirculate.window, None);
        default:
            return true;
    }
}

}  // namespace

void rootStackTakes(const XEvent& e) {
    RootStack& s = stack();
    // Another client's XSendEvent tells nothing of the tree.
    if (!s.kept || !e.xany.display || e.xany.send_event || predatesReading(s, e.xany.serial))
        return;
    if (!apply(s, e, DefaultRootWindow(e.xany.display))) {
        s.kept = false;
        s.children.clear();
    }
}

void keepRootChildren(::Display* dpy, const RootListing& read) {
    RootStack& s = stack();
    s.kept = read.read;
    s.children = read.children;
    s.readAt = read.sequence;
    // What the queue holds now came before the reply or with it; later events are read
    // after it and have a serial of the reading's sequence or more.
    s.takingReading = true;
    catchUpEvents(dpy);
    s.takingReading = false;
}

const std::vector<::Window>* keptRootChildren() {
    const RootStack& s = stack();
    return s.kept ? &s.children : nullptr;
}

}  // namespace plat::x11
