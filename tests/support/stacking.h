// Windows another client makes and restacks, for the tests of window searches.
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kwtest {

// A mapped top-level window of the class, titled "same" so that searches by class and title
// meet every one of them; an override-redirect one is no window manager's.
inline ::Window makeStackedWindow(::Display* dpy, const char* cls, bool overrideRedirect = false) {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = overrideRedirect ? True : False;
    ::Window w = XCreateWindow(dpy, DefaultRootWindow(dpy), 600, 400, 40, 30, 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect, &attrs);
    XClassHint hint{const_cast<char*>(cls), const_cast<char*>(cls)};
    XSetClassHint(dpy, w, &hint);
    XStoreName(dpy, w, "same");
    XMapWindow(dpy, w);
    return w;
}

// Puts w directly Above or Below sibling.
inline void restackWindow(::Display* dpy, ::Window w, ::Window sibling, int mode) {
    XWindowChanges changes{};
    changes.sibling = sibling;
    changes.stack_mode = mode;
    XConfigureWindow(dpy, w, CWSibling | CWStackMode, &changes);
}

}  // namespace kwtest
