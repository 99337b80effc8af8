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

// The message loop hands every event it reads to the foreground watch (foreground.cpp).
void noteForegroundEvent(const XEvent& e);

}  // namespace plat::x11
