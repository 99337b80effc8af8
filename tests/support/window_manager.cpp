#include "support/window_manager.h"

#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/device_root.h"
#include "support/process.h"

namespace kwtest {
namespace {

// New windows take the focus; no key bindings, so the window manager grabs no keys.
constexpr const char* kConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
</openbox_config>
)";

bool hasProperty(Display* dpy, Window w, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int rc = XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1, False,
                                AnyPropertyType, &type, &format, &count, &after, &data);
    if (data) XFree(data);
    return rc == Success && type != None;
}

// The window manager is ready once it has framed a window of ours. A window mapped while it
// still starts may wait unmanaged until some later event, so each try maps a fresh window.
bool managesWindows() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    bool managed = false;
    for (int attempt = 0; attempt < 15 && !managed; ++attempt) {
        if (!hasProperty(dpy, DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(dpy, w);
        XSync(dpy, False);
        managed = waitFor([&] { return hasProperty(dpy, w, "WM_STATE"); }, 2000);
        XDestroyWindow(dpy, w);
        XSync(dpy, False);
    }
    XCloseDisplay(dpy);
    return managed;
}

}  // namespace

WindowManager startWindowManager() {
    WindowManager wm;
    char folder[] = "/tmp/kwwm-XXXXXX";
    if (!mkdtemp(folder)) {
        ADD_FAILURE() << "no folder for the window manager";
        return wm;
    }
    wm.folder = folder;
    std::string config = wm.folder + "/rc.xml";
    writeHostFile(config, kConfig);
    wm.pid = fork();
    if (wm.pid == 0) {
        // Its caches and session files stay in its own folder.
        setenv("XDG_CACHE_HOME", folder, 1);
        setenv("XDG_CONFIG_HOME", folder, 1);
        useSystemDataFolders();
        execlp("openbox", "openbox", "--sm-disable", "--config-file", config.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    if (!managesWindows()) ADD_FAILURE() << "openbox did not start managing windows";
    return wm;
}

void stopWindowManager(WindowManager& wm) {
    endProcess(wm.pid);
    if (!wm.folder.empty()) std::filesystem::remove_all(wm.folder);
    wm.folder.clear();
}

}  // namespace kwtest
