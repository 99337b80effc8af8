#!/usr/bin/python3
# A probe application that is a script, so that its window belongs to an interpreter's process,
# as a Python application's does. Tests copy it to two paths: two programs of one interpreter.
#
#   kwpyprobe.py TITLE CLASS [WAYLAND_PROBE]
#
# On X11 it shows a window of its own through Xlib and prints "ready WINDOW" and
# "key press KEYSYM". In a Wayland session it connects to the compositor itself and hands the
# connection to the native probe WAYLAND_PROBE (WAYLAND_SOCKET), whose lines it passes on: the
# compositor names the process that connected, this one, as the window's.
import ctypes
import os
import signal
import socket
import subprocess
import sys


def wayland(title, app_id, probe):
    name = os.environ["WAYLAND_DISPLAY"]
    path = name if name.startswith("/") else os.path.join(os.environ["XDG_RUNTIME_DIR"], name)
    conn = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    conn.connect(path)
    fd = conn.fileno()
    libc = ctypes.CDLL(None)
    pr_set_pdeathsig = 1
    child = subprocess.Popen([probe, title, app_id], env=dict(os.environ, WAYLAND_SOCKET=str(fd)),
                             pass_fds=(fd,),
                             preexec_fn=lambda: libc.prctl(pr_set_pdeathsig, signal.SIGTERM))
    conn.close()
    signal.signal(signal.SIGTERM, lambda *_: (child.terminate(), sys.exit(0)))
    sys.exit(child.wait())


def x11(title, cls):
    c = ctypes
    x = c.CDLL("libX11.so.6")
    ul = c.c_ulong
    for name, result, arguments in [
        ("XOpenDisplay", c.c_void_p, [c.c_char_p]),
        ("XDefaultRootWindow", ul, [c.c_void_p]),
        ("XCreateSimpleWindow", ul, [c.c_void_p, ul, c.c_int, c.c_int, c.c_uint, c.c_uint,
                                     c.c_uint, ul, ul]),
        ("XInternAtom", ul, [c.c_void_p, c.c_char_p, c.c_int]),
        ("XChangeProperty", c.c_int, [c.c_void_p, ul, ul, ul, c.c_int, c.c_int, c.c_void_p,
                                      c.c_int]),
        ("XSelectInput", c.c_int, [c.c_void_p, ul, c.c_long]),
        ("XStoreName", c.c_int, [c.c_void_p, ul, c.c_char_p]),
        ("XSetClassHint", c.c_int, [c.c_void_p, ul, c.c_void_p]),
        ("XMapRaised", c.c_int, [c.c_void_p, ul]),
        ("XNextEvent", c.c_int, [c.c_void_p, c.c_void_p]),
        ("XSetInputFocus", c.c_int, [c.c_void_p, ul, c.c_int, ul]),
        ("XSync", c.c_int, [c.c_void_p, c.c_int]),
        ("XLookupKeysym", ul, [c.c_void_p, c.c_int]),
        ("XKeysymToString", c.c_char_p, [ul]),
    ]:
        getattr(x, name).restype = result
        getattr(x, name).argtypes = arguments
    dpy = x.XOpenDisplay(None)
    if not dpy:
        sys.exit(2)
    w = x.XCreateSimpleWindow(dpy, x.XDefaultRootWindow(dpy), 0, 0, 200, 200, 0, 0, 0)
    key_press, map_notify = 2, 19
    x.XSelectInput(dpy, w, 1 | (1 << 17))  # KeyPressMask | StructureNotifyMask
    x.XStoreName(dpy, w, title.encode())

    class ClassHint(c.Structure):
        _fields_ = [("name", c.c_char_p), ("cls", c.c_char_p)]

    hint = ClassHint(cls.encode(), cls.encode())
    x.XSetClassHint(dpy, w, c.byref(hint))
    pid = (c.c_long * 1)(os.getpid())
    cardinal, replace = 6, 0
    x.XChangeProperty(dpy, w, x.XInternAtom(dpy, b"_NET_WM_PID", 0), cardinal, 32, replace, pid, 1)
    x.XMapRaised(dpy, w)
    event = (c.c_long * 24)()
    while True:
        x.XNextEvent(dpy, event)
        kind = c.cast(event, c.POINTER(c.c_int))[0]
        if kind == map_notify:
            x.XSetInputFocus(dpy, w, 2, 0)  # RevertToParent, CurrentTime
            x.XSync(dpy, 0)
            print("ready %d" % w, flush=True)
        elif kind == key_press:
            name = x.XKeysymToString(x.XLookupKeysym(event, 0))
            print("key press %s" % (name.decode() if name else "NoSymbol"), flush=True)


if __name__ == "__main__":
    if len(sys.argv) > 3:
        wayland(sys.argv[1], sys.argv[2], sys.argv[3])
    else:
        x11(sys.argv[1], sys.argv[2])
