// Internal: helpers shared by the window and desktop operations on the process's X
// connection — trapping X errors around a request, and reading the properties that make a
// window a platform window (class, title, pid). Every function here expects x11::lock() held.
#pragma once
#include <X11/Xlib.h>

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

// "_KW_CLASS" when set, else the class part of WM_CLASS (UTF-8); nullopt when neither.
std::optional<std::string> windowClass(::Display* dpy, ::Window w);
// "_NET_WM_NAME" when set, else WM_NAME converted to UTF-8; empty when neither.
std::string windowTitle(::Display* dpy, ::Window w);

// Sets WM_NAME and _NET_WM_NAME.
void setTitle(::Display* dpy, ::Window w, const std::string& utf8);

// The top-level client windows: the root's children, or under a reparenting window manager
// the client window inside each frame; top of the stacking order first.
std::vector<::Window> topLevelClients(::Display* dpy);
// The client window for a root child: itself when it carries a class or WM_STATE, else the
// first descendant with WM_STATE (a window manager's frame), else itself.
::Window clientOf(::Display* dpy, ::Window w);
// Parent of a window (None for the root or a vanished window).
::Window parentOf(::Display* dpy, ::Window w);
// True when the window exists (an attributes query succeeds).
bool exists(::Display* dpy, ::Window w);

}  // namespace plat::x11
