// Probe window for end-to-end tests: a plain X client (like xev) that takes the focus and
// prints one line per event it receives, so tests can see exactly what reached an application.
//
//   kwprobe [TITLE [CLASS [WIDTH HEIGHT [X Y [TYPE]]]]]
//
// TYPE names its _NET_WM_WINDOW_TYPE (DESKTOP for _NET_WM_WINDOW_TYPE_DESKTOP), as a
// desktop's own windows set it before they are mapped.
//
// Lines: "ready WINDOW", "key press|release KEYSYM STATE synthetic=0|1 t=USEC",
// "button press|release N X Y t=USEC", "motion X Y t=USEC", "message MSG WPARAM LPARAM",
// "close" (WM_DELETE_WINDOW: the probe then exits 0), "focus in|out".
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

long long nowUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}

const char* keyName(XKeyEvent& e) {
    KeySym sym = XLookupKeysym(&e, 0);
    const char* name = XKeysymToString(sym);
    return name ? name : "NoSymbol";
}

}  // namespace

int main(int argc, char** argv) {
    const char* title = argc > 1 ? argv[1] : "kwProbe";
    const char* cls = argc > 2 ? argv[2] : "kwProbe";
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return 2;
    int screen = DefaultScreen(dpy);
    int width = argc > 4 ? std::atoi(argv[3]) : DisplayWidth(dpy, screen);
    int height = argc > 4 ? std::atoi(argv[4]) : DisplayHeight(dpy, screen);
    int x = argc > 6 ? std::atoi(argv[5]) : 0;
    int y = argc > 6 ? std::atoi(argv[6]) : 0;

    XSetWindowAttributes attrs{};
    attrs.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                       PointerMotionMask | FocusChangeMask | ExposureMask | StructureNotifyMask;
    // A desktop's window is painted: on Xwayland a window never painted is never shown.
    attrs.background_pixel = BlackPixel(dpy, screen);
    unsigned long mask = argc > 7 ? CWEventMask | CWBackPixel : CWEventMask;
    Window w = XCreateWindow(dpy, RootWindow(dpy, screen), x, y, width, height, 0,
                             CopyFromParent, InputOutput, CopyFromParent, mask, &attrs);
    XStoreName(dpy, w, title);
    Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), std::strlen(title));
    XClassHint hint{const_cast<char*>(cls), const_cast<char*>(cls)};
    XSetClassHint(dpy, w, &hint);
    if (argc > 7) {
        Atom type = XInternAtom(dpy, ("_NET_WM_WINDOW_TYPE_" + std::string(argv[7])).c_str(), False);
        XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&type), 1);
    }
    long pid = getpid();
    XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    Atom wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    Atom kwMessage = XInternAtom(dpy, "_KW_MESSAGE", False);
    XSetWMProtocols(dpy, w, &wmDelete, 1);
    XMapRaised(dpy, w);

    for (;;) {
        XEvent e;
        XNextEvent(dpy, &e);
        // Stamped as it is taken from the queue, before any work on it.
        const long long t = nowUs();
        switch (e.type) {
            case MapNotify:
                if (e.xmap.window == w) {
                    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
                    XSync(dpy, False);
                    std::printf("ready %lu\n", w);
                }
                break;
            case KeyPress:
            case KeyRelease:
                std::printf("key %s %s 0x%x synthetic=%d t=%lld\n",
                            e.type == KeyPress ? "press" : "release", keyName(e.xkey),
                            e.xkey.state, e.xkey.send_event ? 1 : 0, t);
                break;
            case ButtonPress:
            case ButtonRelease:
                std::printf("button %s %u %d %d t=%lld\n",
                            e.type == ButtonPress ? "press" : "release", e.xbutton.button,
                            e.xbutton.x_root, e.xbutton.y_root, t);
                break;
            case MotionNotify:
                std::printf("motion %d %d t=%lld\n", e.xmotion.x_root, e.xmotion.y_root, t);
                break;
            case FocusIn:
            case FocusOut:
                std::printf("focus %s\n", e.type == FocusIn ? "in" : "out");
                break;
            case ClientMessage:
                if (static_cast<Atom>(e.xclient.data.l[0]) == wmDelete) {
                    std::printf("close\n");
                    std::fflush(stdout);
                    XCloseDisplay(dpy);
                    return 0;
                }
                if (e.xclient.message_type == kwMessage) {
                    std::printf("message %lu %lu %lu\n", e.xclient.data.l[0] & 0xFFFFFFFFul,
                                e.xclient.data.l[1] & 0xFFFFFFFFul,
                                e.xclient.data.l[2] & 0xFFFFFFFFul);
                }
                break;
            default:
                break;
        }
        // The lines go out once no event waits: each write wakes the reader, which would
        // otherwise run between two events that arrived together and delay the second's stamp.
        if (XQLength(dpy) == 0) std::fflush(stdout);
    }
}
