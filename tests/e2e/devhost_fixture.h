// What the device host's end-to-end tests share: a device host on the test program's Xvfb
// with a fresh device root, a reader for a helper's output lines, and real key presses
// through XTest on a connection of the test's own.
#pragma once
// GoogleTest before Xlib: Xlib's macros (None, Bool) would break its templates.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <csignal>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/device_root.h"
#include "support/lines.h"
#include "support/process.h"
#include "support/xserver.h"

namespace kwtest {

// Fixture: Xvfb (shared by the program), a fresh device root and a running devhost.
class DevhostTest : public ::testing::Test {
protected:
    void SetUp() override {
        sharedXServer();
        root = makeDeviceRoot();
        devhost = spawn(binPath("devhost"), {"-v"});
        ASSERT_TRUE(devhostAnswers(10000)) << "devhost did not start";
        dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
    }
    void TearDown() override {
        for (Helper* h : helpers) stop(h->child);
        stop(devhost);
        if (dpy) XCloseDisplay(dpy);
        removeDeviceRoot(root);
    }

    // Starts the device host again, so that it reads the settings written since.
    // Kills the device host hard, as a crash would, and starts a new one without waiting for
    // it: what the programs do by themselves is what the caller looks at.
    void crashDevhost() {
        kill(devhost.pid, SIGKILL);
        waitExit(devhost, 5000);
        devhost = spawn(binPath("devhost"), {});
    }
    void restartDevhost() {
        stop(devhost);
        devhost = spawn(binPath("devhost"), {"-v"});
        ASSERT_TRUE(devhostAnswers(10000)) << "devhost did not start again";
    }

    Helper& helper(const std::string& name, const std::vector<std::string>& args) {
        auto* h = new Helper;
        owned.emplace_back(h);
        helpers.push_back(h);
        startHelper(*h, name, args);
        return *h;
    }

    KeyCode keycode(const char* keysymName) {
        while (XPending(dpy) > 0) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);
        }
        return XKeysymToKeycode(dpy, XStringToKeysym(keysymName));
    }
    void key(const char* keysymName, bool down) {
        KeyCode code = keycode(keysymName);
        ASSERT_NE(code, 0) << keysymName << " has no key";
        XTestFakeKeyEvent(dpy, code, down ? True : False, CurrentTime);
        XSync(dpy, False);
    }
    void tap(const char* keysymName) {
        key(keysymName, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        key(keysymName, false);
    }

    DeviceRoot root;
    Child devhost;
    Display* dpy = nullptr;
    std::vector<Helper*> helpers;
    std::vector<std::unique_ptr<Helper>> owned;
};

}  // namespace kwtest
