// kwshell: the device shell of a virtual device display. It puts up the task bar (class
// "HHTaskBar", empty title, 26 pixels at the top) with the Start button and its menu, and the
// Today screen (class "DesktopExplorerWindow", title "Desktop") below it, so that the actions
// that reach for the handheld's shell find it here. Runs until SIGTERM or SIGINT.
// With --start-menu it shows only the Start menu, by the window in front, for a desktop that
// has no device shell, and ends when the menu closes.
//
//   kwshell [--start-menu] [--help] [--version]
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <X11/keysym.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "plat/desktop.h"
#include "plat/messages.h"
#include "plat/process.h"
#include "plat/session.h"
#include "plat/window.h"
#include "shell.h"

namespace {

using kwshell::Shell;

Shell gShell;
volatile std::sig_atomic_t gStop = 0;

constexpr std::uint32_t kRefreshTimer = 1;

void onSignal(int) { gStop = 1; }

int onXIOError(::Display*) {
    std::fprintf(stderr, "kwshell: lost the X display\n");
    _exit(1);
}

// The windows' procedure serves the platform's messages: the clock tick, and close requests,
// which the shell refuses (its windows live as long as it does).
// The popup menu's procedure: a close request (a second <Start Menu>) closes the menu.
plat::LResult popupProc(plat::Window window, std::uint32_t message, plat::WParam wParam,
                        plat::LParam lParam) {
    if (message == plat::WM_CLOSE) {
        gStop = 1;
        return 0;
    }
    return plat::defWindowProc(window, message, wParam, lParam);
}

plat::LResult shellProc(plat::Window window, std::uint32_t message, plat::WParam wParam,
                        plat::LParam lParam) {
    if (message == plat::WM_CLOSE) return 0;
    if (message == plat::WM_TIMER && wParam == kRefreshTimer) {
        bool bar = kwshell::refreshTaskBar(gShell);
        bool day = kwshell::refreshToday(gShell);
        if (bar && gShell.taskBarMapped) kwshell::paintTaskBar(gShell);
        if (bar || day) kwshell::paintToday(gShell);
        return 0;
    }
    return plat::defWindowProc(window, message, wParam, lParam);
}

void setAtomProperty(Shell& shell, plat::Window w, const char* property, const char* value) {
    Atom atom = XInternAtom(shell.dpy, value, False);
    XChangeProperty(shell.dpy, w, XInternAtom(shell.dpy, property, False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&atom), 1);
}

void setInputHint(Shell& shell, plat::Window w, bool takesFocus) {
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = takesFocus ? True : False;
    XSetWMHints(shell.dpy, w, &hints);
}

bool createWindows(Shell& shell) {
    for (const char16_t* cls : {u"HHTaskBar", u"DesktopExplorerWindow", u"kwStartMenuCls"})
        plat::registerClass(cls, shellProc);
    // Today first, so that it lies below everything started later.
    shell.today = plat::createWindow(u"DesktopExplorerWindow", u"Desktop", 0, 0,
                                     kwshell::kTaskBarHeight, shell.width,
                                     shell.height - kwshell::kTaskBarHeight, plat::kNoWindow);
    shell.taskBar = plat::createWindow(u"HHTaskBar", u"", 0, 0, 0, shell.width,
                                       kwshell::kTaskBarHeight, plat::kNoWindow);
    shell.menu = plat::createWindow(u"kwStartMenuCls", u"", 0, 0, kwshell::kTaskBarHeight,
                                    kwshell::kMenuWidth, kwshell::kMenuRowHeight,
                                    plat::kNoWindow);
    if (!shell.today || !shell.taskBar || !shell.menu) return false;

    // What a window manager, if one runs, needs to know; without one these change nothing.
    setAtomProperty(shell, shell.today, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP");
    setAtomProperty(shell, shell.taskBar, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK");
    setInputHint(shell, shell.taskBar, false);
    setInputHint(shell, shell.today, true);
    XSetWindowAttributes popup{};
    popup.override_redirect = True;
    XChangeWindowAttributes(shell.dpy, shell.menu, CWOverrideRedirect, &popup);

    long input = ExposureMask | ButtonPressMask;
    XSelectInput(shell.dpy, shell.today, input);
    XSelectInput(shell.dpy, shell.taskBar, input | StructureNotifyMask);
    XSelectInput(shell.dpy, shell.menu, input);
    // Other windows' maps and restacks, to keep the task bar above them.
    XSelectInput(shell.dpy, DefaultRootWindow(shell.dpy), SubstructureNotifyMask);
    XMapWindow(shell.dpy, shell.today);
    XMapRaised(shell.dpy, shell.taskBar);
    XSync(shell.dpy, False);
    return true;
}

bool isOwn(const Shell& shell, ::Window w) {
    return w == shell.today || w == shell.taskBar || w == shell.menu;
}

// The task bar stays above application windows, as the handheld's does; while it is hidden
// for a full-screen window it is left alone.
void keepTaskBarOnTop(Shell& shell) {
    if (!shell.taskBarMapped) return;
    XRaiseWindow(shell.dpy, shell.taskBar);
    if (shell.menuOpen) XRaiseWindow(shell.dpy, shell.menu);
}

void paint(Shell& shell, ::Window w) {
    if (w == shell.taskBar) kwshell::paintTaskBar(shell);
    else if (w == shell.today) kwshell::paintToday(shell);
    else if (w == shell.menu) kwshell::paintMenu(shell);
}

// While the menu holds the pointer, a press over another program's window is reported to the
// menu in the menu's coordinates; only one within its bounds is a press on it.
bool insideMenu(Shell& shell, const XButtonEvent& e) {
    if (e.window != shell.menu) return false;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(shell.dpy, shell.menu, &attrs)) return false;
    return e.x >= 0 && e.y >= 0 && e.x < attrs.width && e.y < attrs.height;
}

void press(Shell& shell, const XButtonEvent& e) {
    if (shell.menuOpen) {
        kwshell::pressMenu(shell, insideMenu(shell, e), e.x, e.y);
        // The tap that opened the menu again closes it; only the Start button reopens it.
        if (e.window == shell.taskBar && e.x >= kwshell::kStartButtonWidth)
            kwshell::pressTaskBar(shell, e.x, e.y);
        return;
    }
    if (e.window == shell.taskBar) kwshell::pressTaskBar(shell, e.x, e.y);
    else if (e.window == shell.today) kwshell::pressToday(shell);
}

void handle(Shell& shell, XEvent& e) {
    switch (e.type) {
        case Expose:
            if (e.xexpose.count == 0) paint(shell, e.xexpose.window);
            break;
        case ButtonPress:
            if (e.xbutton.button == Button1) press(shell, e.xbutton);
            break;
        case KeyPress:
            if (shell.menuOpen) kwshell::keyMenu(shell, XLookupKeysym(&e.xkey, 0));
            break;
        case MapNotify:
            if (e.xmap.window == shell.taskBar) {
                shell.taskBarMapped = true;
                keepTaskBarOnTop(shell);
            } else if (!isOwn(shell, e.xmap.window) && e.xmap.event != shell.taskBar) {
                keepTaskBarOnTop(shell);
                // A program that puts up its window comes to the front, as on the handheld;
                // there is no window manager here to give it the focus.
                // Done at once: a tap handled next acts through the platform's connection,
                // and this focus must not overtake it.
                if (!e.xmap.override_redirect) {
                    XSetInputFocus(shell.dpy, e.xmap.window, RevertToParent, CurrentTime);
                    XSync(shell.dpy, False);
                }
            }
            break;
        case UnmapNotify:
            if (e.xunmap.window == shell.taskBar && e.xunmap.event == shell.taskBar) {
                shell.taskBarMapped = false;
                kwshell::closeMenu(shell);
            }
            break;
        case ConfigureNotify:
            // The Today screen raised by a tap or <Today Screen> must not cover it either.
            if (e.xconfigure.window != shell.taskBar && e.xconfigure.window != shell.menu &&
                e.xconfigure.event != shell.taskBar)
                keepTaskBarOnTop(shell);
            break;
        default:
            break;
    }
}

// Serves the X events and the platform's messages until a signal comes or done() holds; a
// platform timer due within the second shortens the wait.
template <typename Done>
void serveUntil(Shell& shell, Done done) {
    while (!gStop && !done()) {
        XFlush(shell.dpy);
        int wait = plat::nextTimerMs();
        wait = wait < 0 ? 1000 : std::min(wait, 1000);
        pollfd fds[2] = {{ConnectionNumber(shell.dpy), POLLIN, 0},
                         {plat::connectionFd(), POLLIN, 0}};
        if (XPending(shell.dpy) == 0) poll(fds, fds[1].fd < 0 ? 1 : 2, wait);
        while (!gStop && !done() && XPending(shell.dpy) > 0) {
            XEvent e;
            XNextEvent(shell.dpy, &e);
            handle(shell, e);
        }
        plat::pumpMessages();
    }
}

void run(Shell& shell) {
    plat::setTimer(shell.taskBar, kRefreshTimer, 1000);
    kwshell::refreshTaskBar(shell);
    kwshell::refreshToday(shell);
    serveUntil(shell, [] { return false; });
}

// The menu takes the keyboard focus, never a keyboard grab: an active grab would starve the
// device host's key grabs, and every hardware button (a second <Start Menu> among them) would
// be dead while the menu is open. Focused, it still gets the keys nobody holds, and the arrows
// and Enter that keyRouter hands on. Returns the window that had the focus.
::Window focusMenu(Shell& shell) {
    ::Window before = 0;
    int revert = 0;
    XGetInputFocus(shell.dpy, &before, &revert);
    XSetInputFocus(shell.dpy, shell.menu, RevertToPointerRoot, CurrentTime);
    XSync(shell.dpy, False);
    return before;
}

// The focus goes back where it was, unless it has moved on since (a tap started a program).
void restoreFocus(Shell& shell, ::Window before) {
    ::Window now = 0;
    int revert = 0;
    XGetInputFocus(shell.dpy, &now, &revert);
    bool stillOurs = now == shell.menu || now == PointerRoot || now == 0;
    if (before > PointerRoot && stillOurs)
        XSetInputFocus(shell.dpy, before, RevertToPointerRoot, CurrentTime);
    XSync(shell.dpy, False);
}

// A desktop's popup opens at the top-left corner of the window in front, where the user is
// looking, kept on the screen. Where no window in front is known (none, or a Wayland
// session's native window, which an X client cannot see), it opens centred in the screen's
// upper part rather than in a corner.
void placeNearFront(Shell& shell) {
    plat::Window front = plat::getForegroundWindow();
    plat::Rect r;
    int wide = shell.rowHeight * kwshell::kPopupRows;
    int left = (shell.width - wide) / 2, top = shell.height / 4;
    if (front != plat::kNoWindow && plat::getWindowRect(front, r)) left = r.left, top = r.top;
    // As wide as the room right of that place allows, down to the device menu's width; moved
    // left only where even that does not fit.
    left = std::max(left, 0);
    shell.menuWidth = std::clamp(shell.width - left, std::min(kwshell::kMenuWidth, shell.width), wide);
    shell.menuLeft = std::clamp(left, 0, std::max(0, shell.width - shell.menuWidth));
    shell.menuTop = std::clamp(top, 0, std::max(0, shell.height / 2));
}

// The Start menu of a desktop: a popup of its own that ends with the menu. A second request
// while one is open closes it, as a second tap on the Start button does.
int runStartMenu(Shell& shell) {
    plat::Window open = plat::findWindow(u"kwStartMenuCls", u"Start");
    if (open != plat::kNoWindow) {
        plat::postMessage(open, plat::WM_CLOSE, 0, 0);
        return 0;
    }
    plat::registerClass(u"kwStartMenuCls", popupProc);
    placeNearFront(shell);
    shell.menu = plat::createWindow(u"kwStartMenuCls", u"Start", 0, shell.menuLeft, shell.menuTop,
                                    shell.menuWidth, shell.rowHeight, plat::kNoWindow);
    if (!shell.menu) return 1;
    XSetWindowAttributes popup{};
    popup.override_redirect = True;
    XChangeWindowAttributes(shell.dpy, shell.menu, CWOverrideRedirect, &popup);
    setAtomProperty(shell, shell.menu, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_POPUP_MENU");
    XSelectInput(shell.dpy, shell.menu, ExposureMask | ButtonPressMask | KeyPressMask);
    kwshell::openMenu(shell);
    ::Window before = focusMenu(shell);
    serveUntil(shell, [&shell] { return !shell.menuOpen; });
    kwshell::closeMenu(shell);
    restoreFocus(shell, before);
    plat::destroyWindow(shell.menu);
    XSync(shell.dpy, False);
    return 0;
}

// kwshell is an X program: in a Wayland session it runs on Xwayland, so its platform layer
// must speak X there too. The choice is made once and kept, and the programs it starts get
// the session's own environment back.
void useXSession() {
    const char* before = std::getenv("KW_SESSION");
    std::string saved = before ? before : "";
    setenv("KW_SESSION", "x11", 1);
    (void)plat::isWaylandSession();
    if (before) setenv("KW_SESSION", saved.c_str(), 1);
    else unsetenv("KW_SESSION");
}

void usage() {
    std::printf(
        "usage: kwshell [--start-menu] [--help] [--version]\n"
        "The device shell of the display in $DISPLAY: the task bar with the Start menu\n"
        "(the shortcuts in \\Windows\\Start Menu of the device root and its Programs\n"
        "folder) and the Today screen. Runs until it is sent SIGTERM or SIGINT.\n"
        "--start-menu shows only the Start menu by the window in front (for a desktop\n"
        "without the device shell) and ends when it closes.\n");
}

}  // namespace

int main(int argc, char** argv) {
    bool startMenuOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--start-menu")) {
            startMenuOnly = true;
            continue;
        }
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            usage();
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::printf("kwshell %s\n", KW_VERSION);
            return 0;
        }
        std::fprintf(stderr, "kwshell: unknown argument %s\n", argv[i]);
        usage();
        return 2;
    }
    useXSession();
    plat::initCommandLine(argc, argv);
    if (!plat::hasDisplay() || !kwshell::openDrawing(gShell)) {
        std::fprintf(stderr, "kwshell: cannot open the X display\n");
        return 1;
    }
    XSetIOErrorHandler(onXIOError);
    struct sigaction action{};
    action.sa_handler = onSignal;  // no SA_RESTART: a signal wakes the loop's poll
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    if (startMenuOnly) {
        int code = runStartMenu(gShell);
        kwshell::closeDrawing(gShell);
        return code;
    }
    if (plat::findWindow(u"HHTaskBar", u"") != plat::kNoWindow) {
        std::fprintf(stderr, "kwshell: this display has a shell already\n");
        return 1;
    }
    if (!createWindows(gShell)) {
        std::fprintf(stderr, "kwshell: cannot create the shell's windows\n");
        return 1;
    }
    run(gShell);
    plat::destroyWindow(gShell.menu);
    plat::destroyWindow(gShell.taskBar);
    plat::destroyWindow(gShell.today);
    kwshell::closeDrawing(gShell);
    return 0;
}
