// Internal: helpers shared by the window and desktop operations on the process's X
// connection — trapping X errors around a request, and reading the properties that make a
// window a platform window (class, title, pid). Every function here expects x11::lock() held.
#pragma once
#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat::x11 {

// Counts X errors on our connection between begin and end (both sync with the server), so
// a call on a window that vanished meanwhile reads as a plain failure.
void beginTrap(::Display* dpy);
// True when no error arrived since beginTrap.
bool endTrap(::Display* dpy);

// The whole of a property of 8-bit format (any type); nullopt when absent or unreadable.
std::optional<std::string> readBytes(::Display* dpy, ::Window w, Atom property);
// The first 32-bit item of a property; nullopt when absent.
std::optional<unsigned long> readCardinal(::Display* dpy, ::Window w, Atom property);

// Every 32-bit item of a property (window lists, atom lists); empty when absent.
std::vector<unsigned long> readCardinals(::Display* dpy, ::Window w, Atom property);
// A 32-bit client message about window, sent to destination with the event mask; false on
// an X error.
bool sendClientMessage(::Display* dpy, ::Window destination, ::Window window, Atom type,
                       long eventMask, long l0, long l1, long l2);
// True while an EWMH window manager runs on the screen.
bool windowManagerRuns(::Display* dpy);

// "_KW_CLASS" when set, else the class part of WM_CLASS (UTF-8); nullopt when neither.
std::optional<std::string> windowClass(::Display* dpy, ::Window w);
// The class part of a WM_CLASS value ("instance\0class\0").
std::string classOfHint(const std::string& hint);
// "_NET_WM_NAME" when set, else WM_NAME converted to UTF-8; empty when neither.
std::string windowTitle(::Display* dpy, ::Window w);

// Sets WM_NAME and _NET_WM_NAME.
void setTitle(::Display* dpy, ::Window w, const std::string& utf8);

// The top-level client windows: the root's children, or under a reparenting window manager
// the client window inside each frame (those it lists in _NET_CLIENT_LIST_STACKING); top of
// the stacking order first. inputOutputOnly leaves out input-only root children. No round
// trip while nothing changed and this connection has no request unanswered; reads only
// what is new or changed otherwise (window_list.cpp).
std::vector<::Window> topLevelClients(::Display* dpy, bool inputOutputOnly = false);
// The client window for a root child: itself when it carries a class or WM_STATE, else the
// first descendant with WM_STATE (a window manager's frame), else itself.
::Window clientOf(::Display* dpy, ::Window w);
// The first descendant of a frame with WM_STATE, else the frame itself. watch, when given,
// is told of each window before it is read.
::Window clientInside(::Display* dpy, ::Window frame,
                      void (*watch)(::Display*, ::Window) = nullptr);
// Parent of a window (None for the root or a vanished window).
::Window parentOf(::Display* dpy, ::Window w);
// True when the window exists (an attributes query succeeds).
bool exists(::Display* dpy, ::Window w);

// Queries over many windows, one round trip for each list (x11_batch.cpp); a window that
// vanished gets the empty answer, and false in answered when that is given.
struct RootListing {
    std::vector<::Window> children;  // bottom to top
    std::vector<::Window> managed;   // _NET_CLIENT_LIST_STACKING, bottom to top; empty without
    bool read = false;               // children hold the server's answer
    std::uint32_t sequence = 0;      // of the tree request: events of a lower serial predate it
};
// The window manager's list only when withClientList.
RootListing listRoot(::Display* dpy, bool withClientList);
std::vector<::Window> parentsOf(::Display* dpy, const std::vector<::Window>& windows);
std::vector<bool> inputOutput(::Display* dpy, const std::vector<::Window>& windows,
                              std::vector<bool>* answered = nullptr);
// WM_STATE, _KW_CLASS or WM_CLASS present.
std::vector<bool> carriesClientProperty(::Display* dpy, const std::vector<::Window>& windows,
                                        std::vector<bool>* answered = nullptr);
// As windowClass for each window.
std::vector<std::optional<std::string>> classesOf(::Display* dpy,
                                                  const std::vector<::Window>& windows,
                                                  std::vector<bool>* answered = nullptr);
// Request a comes after request b, by the low 32 bits of their numbers (XCB's count, where
// Xlib's serials end), modulo the count's wrap.
inline bool sequenceAfter(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::int32_t>(a - b) > 0;
}
// True while this connection has sent a request that no reply, error or event read since
// shows the server to have handled: the events it causes may not have come yet.
bool requestsUnanswered(::Display* dpy);

// ---- the root's children, kept from events (root_stack.cpp) ------------------------------
// Keeps a listing just read and takes in the events that came with it, leaving out those
// the listing holds already; the root's substructure events must be selected before the
// reading. From then on the root's events keep it in stacking order.
void keepRootChildren(::Display* dpy, const RootListing& read);
// The root's children, bottom to top, as the events taken in so far leave them; null when
// none are kept or an event did not fit them (to be read again).
const std::vector<::Window>* keptRootChildren();

// ---- kept from events (window_list.cpp) --------------------------------------------------
// classesOf and windowTitle as a search needs them, answered from what was read before
// unless an event since made it stale. Only after topLevelClients, which brings the events
// up to date.

std::vector<std::optional<std::string>> knownClasses(::Display* dpy,
                                                     const std::vector<::Window>& windows);
std::string knownTitle(::Display* dpy, ::Window w);

}  // namespace plat::x11
