// The top-level client windows and what window searches read of them, kept from events on
// this process's connection. While nothing changed a search costs no round trip where a loop
// reads the connection: the root's children (the stacking order) follow the root's
// substructure events (root_stack.cpp), the window manager's client list its property, and
// the facts below their own events. A change reads again only what it made stale: the list
// (with the children) when it changed, the children while a request of ours may be
// unanswered (the server sends the events of our own changes once it handled them), the
// facts of windows new or changed. Without such a loop each search reads the children.
//
// What is kept, and the events that make it stale:
// - the window manager's client list (PropertyNotify of _NET_CLIENT_LIST_STACKING);
// - of a window: its class and client properties (PropertyNotify of _KW_CLASS, WM_CLASS,
//   WM_STATE), its title (_NET_WM_NAME, WM_NAME), whether it is input-only (fixed); all of
//   it goes with the window's destruction, after which X may give its id to another;
// - the frame (root child) of each client the window manager lists: reparenting or
//   destruction of the client or of a window between it and the frame; a frame that is no
//   longer a root child is searched for again;
// - the client inside a root child that is no client itself: any change of the windows the
//   search looked at (children made, moved, restacked or gone, WM_STATE set or removed).
// Events are selected on a window before it is read, so no change after the reading goes
// unheard; a window that vanished before it could be read is not kept.
#include <X11/Xatom.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "x11.h"
#include "x11_util.h"

namespace plat::x11 {
namespace {

constexpr long kClientMask = PropertyChangeMask | StructureNotifyMask;
constexpr long kChainMask = StructureNotifyMask;
constexpr long kInsideMask = SubstructureNotifyMask | PropertyChangeMask | StructureNotifyMask;

struct Facts {  // of one window; empty: to be read
    std::optional<std::optional<std::string>> cls;
    std::optional<std::string> title;
    std::optional<bool> isClient;
    std::optional<bool> inputOutput;
};

struct Frame {
    ::Window frame = None;
    std::vector<::Window> chain;  // the client and the windows between it and its frame
};

struct Inside {
    ::Window client = None;
    std::vector<::Window> looked;  // every window the search read
};

struct WindowList {
    std::unordered_map<::Window, Facts> facts;
    std::unordered_map<::Window, Frame> frames;   // by managed client
    std::unordered_map<::Window, Inside> inside;  // by root child
    std::unordered_set<::Window> selected;        // events this watch selected
    bool clientListKept = false;                  // managed below is the root's list
    std::vector<::Window> managed;                // _NET_CLIENT_LIST_STACKING
    RootListing last;                             // the listing the entries were pruned for
};

WindowList& list() {
    static WindowList kept;
    return kept;
}

bool contains(const std::vector<::Window>& windows, ::Window w) {
    return std::find(windows.begin(), windows.end(), w) != windows.end();
}

void watch(::Display* dpy, ::Window w, long mask) {
    selectEvents(dpy, w, Watcher::windowList, mask);
    list().selected.insert(w);
}

// A window that did not answer is gone (or going): nothing of it is kept, nor its selection,
// which X dropped with it; X may give its id to a new window, which must be selected anew.
void forgetGone(::Display* dpy, ::Window w) {
    list().facts.erase(w);
    if (list().selected.erase(w)) releaseEvents(dpy, w, Watcher::windowList);
}

// The windows a search for the client inside a root child reads, as it goes.
std::vector<::Window>* lookedAt = nullptr;

void watchInside(::Display* dpy, ::Window w) {
    watch(dpy, w, kInsideMask);
    if (lookedAt && !contains(*lookedAt, w)) lookedAt->push_back(w);
}

Facts& factsOf(::Display* dpy, ::Window w) {
    auto [it, added] = list().facts.try_emplace(w);
    if (added) watch(dpy, w, kClientMask);
    return it->second;
}

void forgetFramesThrough(WindowList& l, ::Window w) {
    std::erase_if(l.frames, [w](const auto& entry) { return contains(entry.second.chain, w); });
}

void forgetInsideLookingAt(WindowList& l, ::Window w) {
    std::erase_if(l.inside, [w](const auto& entry) { return contains(entry.second.looked, w); });
}

// ---- the frame of each managed client ------------------------------------------------------

// Walks each client not known yet up to the root child above it, one round trip per level
// for all of them together. A walk that meets a vanished window keeps nothing.
void walkToFrames(::Display* dpy, WindowList& l, const std::vector<::Window>& clients,
                  const std::unordered_set<::Window>& top) {
    std::vector<Frame> walks;
    std::vector<::Window> at;
    for (::Window client : clients) {
        walks.push_back({None, {}});
        at.push_back(client);
    }
    std::vector<std::size_t> walking(clients.size());
    for (std::size_t i = 0; i < walking.size(); ++i) walking[i] = i;
    for (int depth = 0; depth < 8 && !walking.empty(); ++depth) {
        std::vector<::Window> asked;
        for (std::size_t i : walking) {
            watch(dpy, at[i], kChainMask);  // before its parent is read
            walks[i].chain.push_back(at[i]);
            asked.push_back(at[i]);
        }
        std::vector<::Window> parents = parentsOf(dpy, asked);
        std::vector<std::size_t> still;
        for (std::size_t k = 0; k < walking.size(); ++k) {
            std::size_t i = walking[k];
            if (parents[k] == None) {
                forgetGone(dpy, at[i]);
                continue;
            }
            if (top.count(parents[k])) {
                walks[i].frame = parents[k];
                l.frames[clients[i]] = walks[i];
            } else {
                at[i] = parents[k];
                still.push_back(i);
            }
        }
        walking.swap(still);
    }
}

// Frame -> client for the clients the window manager lists.
std::map<::Window, ::Window> framesOf(::Display* dpy, WindowList& l, const RootListing& root) {
    std::unordered_set<::Window> top(root.children.begin(), root.children.end());
    std::map<::Window, ::Window> result;
    std::vector<::Window> unknown;
    for (::Window client : root.managed) {
        if (top.count(client)) {
            result[client] = client;
            continue;
        }
        auto known = l.frames.find(client);
        if (known != l.frames.end() && top.count(known->second.frame))
            result[known->second.frame] = client;
        else
            unknown.push_back(client);
    }
    if (unknown.empty()) return result;
    walkToFrames(dpy, l, unknown, top);
    for (::Window client : unknown)
        if (auto known = l.frames.find(client); known != l.frames.end())
            result[known->second.frame] = client;
    return result;
}

// ---- facts of many windows at once -----------------------------------------------------------

// Reads one fact of the windows that lack it, with one batch query, keeping the answers of
// windows that answered.
template <typename Value, typename Query>
std::vector<Value> kept(::Display* dpy, const std::vector<::Window>& windows,
                        std::optional<Value> Facts::*fact, Query query) {
    std::vector<::Window> unknown;
    for (::Window w : windows)
        if (!(factsOf(dpy, w).*fact)) unknown.push_back(w);
    std::unordered_map<::Window, Value> fresh;
    if (!unknown.empty()) {
        std::vector<bool> answered;
        auto values = query(dpy, unknown, &answered);
        for (std::size_t i = 0; i < unknown.size(); ++i) {
            fresh[unknown[i]] = values[i];
            if (answered[i])
                list().facts[unknown[i]].*fact = values[i];
            else
                forgetGone(dpy, unknown[i]);
        }
    }
    std::vector<Value> result;
    for (::Window w : windows) {
        auto it = fresh.find(w);
        result.push_back(it != fresh.end() ? it->second : *(list().facts[w].*fact));
    }
    return result;
}

::Window insideOf(::Display* dpy, WindowList& l, ::Window w) {
    if (auto known = l.inside.find(w); known != l.inside.end()) return known->second.client;
    Inside found;
    lookedAt = &found.looked;
    found.client = clientInside(dpy, w, watchInside);
    lookedAt = nullptr;
    l.inside[w] = found;
    return found.client;
}

// Drops what belongs to windows no longer at the top level, and their selections, when the
// listing changed: the kept entries stay as many as the windows on the screen.
void prune(::Display* dpy, WindowList& l, const RootListing& root,
           const std::vector<::Window>& clients) {
    if (root.children == l.last.children && root.managed == l.last.managed) return;
    l.last = root;
    std::unordered_set<::Window> children(root.children.begin(), root.children.end());
    std::unordered_set<::Window> managed(root.managed.begin(), root.managed.end());
    std::erase_if(l.frames, [&](const auto& e) { return !managed.count(e.first); });
    std::erase_if(l.inside, [&](const auto& e) { return !children.count(e.first); });
    std::unordered_set<::Window> needed(children);
    needed.insert(root.managed.begin(), root.managed.end());
    needed.insert(clients.begin(), clients.end());
    std::erase_if(l.facts, [&](const auto& e) { return !needed.count(e.first); });
    for (const auto& [client, frame] : l.frames) needed.insert(frame.chain.begin(), frame.chain.end());
    for (const auto& [w, in] : l.inside) needed.insert(in.looked.begin(), in.looked.end());
    for (auto it = l.selected.begin(); it != l.selected.end();) {
        if (needed.count(*it)) {
            ++it;
            continue;
        }
        releaseEvents(dpy, *it, Watcher::windowList);
        it = l.selected.erase(it);
    }
}

// Keeps the root's children just read where they are followed and, when it was read with
// them, the window manager's list (changes to both are heard on the root from the first
// reading on), taking in the events that came meanwhile: one of a change after the reading
// makes it stale again.
RootListing readRoot(::Display* dpy, WindowList& l, bool withClientList, bool follow) {
    RootListing root = listRoot(dpy, withClientList);
    if (withClientList) {
        l.managed = root.managed;
        l.clientListKept = true;
    }
    if (follow) keepRootChildren(dpy, root);
    else catchUpEvents(dpy);
    return root;
}

// The root's children and the window manager's list, of one moment.
RootListing currentRoot(::Display* dpy, WindowList& l) {
    // The children follow the root's substructure events only where a loop reads them as
    // they come: in a program without one every window's move would wait at the server, and
    // each search reads the children instead (one round trip).
    bool follow = loopReadsEvents();
    // Selected before the first reading, so no change after it goes unheard.
    selectEvents(dpy, DefaultRootWindow(dpy), Watcher::windowList,
                 PropertyChangeMask | (follow ? SubstructureNotifyMask : NoEventMask));
    catchUpEvents(dpy);
    // A round trip for the window manager's list when it changed (or was never read); the
    // children join it.
    if (!l.clientListKept) return readRoot(dpy, l, true, follow);
    // One for the children alone when no events keep them (the first search, or one that
    // did not fit), or when a request of ours may still be on its way: the server sends
    // the events of what we changed ourselves only once it handled the request, and the
    // reply to the reading comes after them.
    const std::vector<::Window>* children = follow ? keptRootChildren() : nullptr;
    if (!children || requestsUnanswered(dpy)) {
        RootListing root = readRoot(dpy, l, false, follow);
        // The list changed before the reply: a second one, both again of one moment.
        if (!l.clientListKept) return readRoot(dpy, l, true, follow);
        root.managed = l.managed;
        return root;
    }
    RootListing root;
    root.children = *children;
    root.managed = l.managed;
    return root;
}

}  // namespace

void windowListTakes(const XEvent& e) {
    WindowList& l = list();
    switch (e.type) {
        case PropertyNotify: {
            const Atoms& a = atoms();
            Atom p = e.xproperty.atom;
            if (p == a.netClientListStacking) l.clientListKept = false;
            auto it = l.facts.find(e.xproperty.window);
            if (it != l.facts.end()) {
                Facts& f = it->second;
                if (p == a.kwClass || p == XA_WM_CLASS) f.cls.reset();
                if (p == a.kwClass || p == XA_WM_CLASS || p == a.wmState) f.isClient.reset();
                if (p == a.netWmName || p == XA_WM_NAME) f.title.reset();
            }
            if (p == a.wmState) forgetInsideLookingAt(l, e.xproperty.window);
            break;
        }
        case DestroyNotify:
            l.facts.erase(e.xdestroywindow.window);
            l.frames.erase(e.xdestroywindow.window);
            l.inside.erase(e.xdestroywindow.window);
            l.selected.erase(e.xdestroywindow.window);
            forgetFramesThrough(l, e.xdestroywindow.window);
            forgetInsideLookingAt(l, e.xdestroywindow.window);
            forgetInsideLookingAt(l, e.xdestroywindow.event);
            break;
        case ReparentNotify:
            forgetFramesThrough(l, e.xreparent.window);
            forgetInsideLookingAt(l, e.xreparent.window);
            forgetInsideLookingAt(l, e.xreparent.event);
            break;
        case CreateNotify:
            forgetInsideLookingAt(l, e.xcreatewindow.parent);
            break;
        case ConfigureNotify:  // a restacking among the children the search went through
            if (e.xconfigure.event != e.xconfigure.window)
                forgetInsideLookingAt(l, e.xconfigure.event);
            break;
        case CirculateNotify:
            if (e.xcirculate.event != e.xcirculate.window)
                forgetInsideLookingAt(l, e.xcirculate.event);
            break;
        default:
            break;
    }
}

std::vector<::Window> topLevelClients(::Display* dpy, bool inputOutputOnly) {
    WindowList& l = list();
    RootListing root = currentRoot(dpy, l);
    // A window manager lists the clients it manages; each stands where its frame is in the
    // stacking order, and every other root child is a client of its own.
    std::map<::Window, ::Window> framed = framesOf(dpy, l, root);
    std::vector<::Window> others;
    for (::Window w : root.children)
        if (!framed.count(w)) others.push_back(w);
    std::vector<bool> keep(others.size(), true);
    if (inputOutputOnly) keep = kept<bool>(dpy, others, &Facts::inputOutput, inputOutput);
    // Without a window manager's list, a root child without a client's properties may be a
    // frame of some other kind: its client is searched for.
    std::vector<bool> isClient(others.size(), true);
    if (root.managed.empty())
        isClient = kept<bool>(dpy, others, &Facts::isClient, carriesClientProperty);
    std::map<::Window, ::Window> clientOfOther;
    for (std::size_t i = 0; i < others.size(); ++i)
        if (keep[i]) clientOfOther[others[i]] = isClient[i] ? others[i] : insideOf(dpy, l, others[i]);

    std::vector<::Window> result;
    for (auto it = root.children.rbegin(); it != root.children.rend(); ++it) {
        if (auto frame = framed.find(*it); frame != framed.end())
            result.push_back(frame->second);
        else if (auto other = clientOfOther.find(*it); other != clientOfOther.end())
            result.push_back(other->second);
    }
    prune(dpy, l, root, result);
    return result;
}

std::vector<std::optional<std::string>> knownClasses(::Display* dpy,
                                                     const std::vector<::Window>& windows) {
    return kept<std::optional<std::string>>(dpy, windows, &Facts::cls, classesOf);
}

std::string knownTitle(::Display* dpy, ::Window w) {
    Facts& f = factsOf(dpy, w);
    if (!f.title) f.title = windowTitle(dpy, w);
    return *f.title;
}

}  // namespace plat::x11
