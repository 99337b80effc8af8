// Internal: the process's X connection and the atoms the platform's windows use. Only
// platform sources include this (it pulls in Xlib).
#pragma once
#include <X11/Xlib.h>

#include <mutex>

namespace plat::x11 {

// The connection's lock (recursive). Leaving it with events read ahead into Xlib's queue
// calls the hook the message loop set: the loop may sleep on a socket with nothing left in it.
struct Lock {
    void lock();
    void unlock();
    bool try_lock();
    std::recursive_mutex mutex;
    int depth = 0;
};

// The process's connection to $DISPLAY, opened on first use with XInitThreads; null when no
// display can be opened. Calls on it from more than one thread hold lock().
::Display* display();
Lock& lock();
void onEventsQueued(void (*hook)());

struct Atoms {
    Atom kwMessage;      // "_KW_MESSAGE": posted message, format 32: l[0] message, l[1] wParam, l[2] lParam
    Atom kwClass;        // "_KW_CLASS": UTF8_STRING, the platform class name
    Atom wmProtocols;    // "WM_PROTOCOLS"
    Atom wmDeleteWindow; // "WM_DELETE_WINDOW"
    Atom netWmName;      // "_NET_WM_NAME"
    Atom netWmPid;       // "_NET_WM_PID"
    Atom netActiveWindow;// "_NET_ACTIVE_WINDOW"
    Atom utf8String;     // "UTF8_STRING"
    Atom wmState;        // "WM_STATE": set by a window manager on the clients it manages
    Atom netSupportingWmCheck;  // "_NET_SUPPORTING_WM_CHECK"
    Atom netClientListStacking; // "_NET_CLIENT_LIST_STACKING"
    Atom netWmState;            // "_NET_WM_STATE"
    Atom netWmStateFullscreen;  // "_NET_WM_STATE_FULLSCREEN"
    Atom netShowingDesktop;     // "_NET_SHOWING_DESKTOP"
};
// Interned once per connection.
const Atoms& atoms();

// ---- watches that follow windows from events (events.cpp) ----------------------------------
// The foreground watch (foreground.cpp), the window list (window_list.cpp) and the root's
// children (root_stack.cpp) keep what they read until an event on this connection says it
// changed.

// The message loop hands every event it reads to the watches.
void noteWatchedEvent(const XEvent& e);
// Whether a loop reads the connection (its own, or another that watches connectionFd): a
// watch may select a stream of events only then, or they would gather unread at the server.
bool loopReadsEvents();
// Reads what the server has sent, without waiting, and hands every event to the watches; the
// kinds the message loop has no use for are taken from the queue, so a program that runs no
// loop of ours does not gather them.
void catchUpEvents(::Display* dpy);

// X keeps one event selection per client and window, so each watch's own is kept here and
// the union of them selected: one watch never drops what another asked for.
enum class Watcher { foreground, windowList };
void selectEvents(::Display* dpy, ::Window w, Watcher who, long mask);
void releaseEvents(::Display* dpy, ::Window w, Watcher who);

// Each watch's share of an event.
void foregroundTakes(const XEvent& e);
void windowListTakes(const XEvent& e);
void rootStackTakes(const XEvent& e);

}  // namespace plat::x11
