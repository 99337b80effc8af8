// What the device host's end-to-end tests share: a device host on the test program's Xvfb
// with a fresh device root, a reader for a helper's output lines, and real key presses
// through XTest on a connection of the test's own.
#pragma once
// GoogleTest before Xlib: Xlib's macros (None, Bool) would break its templates.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <csignal>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plat/sync.h"
#include "support/device_root.h"
#include "support/process.h"
#include "support/xserver.h"

namespace kwtest {

// Lines of a child's stdout, read without losing any that do not match.
struct Lines {
    Child* child = nullptr;
    std::string partial;
    std::vector<std::string> seen;  // every complete line, in order

    // Reads whatever arrives within ms.
    void pump(int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            end - std::chrono::steady_clock::now())
                                            .count());
            if (left < 0) left = 0;
            pollfd p{child->stdoutFd, POLLIN, 0};
            if (child->stdoutFd < 0 || poll(&p, 1, left) <= 0) return;
            char buf[256];
            ssize_t n = read(child->stdoutFd, buf, sizeof buf);
            if (n <= 0) return;
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] != '\n') {
                    partial += buf[i];
                    continue;
                }
                seen.push_back(partial);
                partial.clear();
            }
        }
    }
    // The first line after `from` that starts with prefix, waiting up to ms.
    std::string await(const std::string& prefix, int ms, std::size_t* from = nullptr) {
        std::size_t start = from ? *from : 0;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            for (std::size_t i = start; i < seen.size(); ++i)
                if (seen[i].rfind(prefix, 0) == 0) {
                    if (from) *from = i + 1;
                    return seen[i];
                }
            if (std::chrono::steady_clock::now() >= end) return {};
            pump(20);
        }
    }
    std::vector<std::string> startingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& l : seen)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
};

// A started helper program with its output lines.
struct Helper {
    Child child;
    Lines lines;
    std::string window;  // from its "ready WINDOW" line
};

inline void startHelper(Helper& h, const std::string& name, const std::vector<std::string>& args) {
    h.child = spawn(binPath(name), args, true);
    h.lines.child = &h.child;
    std::string ready = h.lines.await("ready ", 10000);
    ASSERT_FALSE(ready.empty()) << name << " did not become ready";
    h.window = ready.substr(6);
}

// Polls until the device host of this display and device root accepts handles.
inline bool devhostAnswers(int ms) {
    return waitFor(
        [] {
            plat::Event e = plat::createEvent(u"kwtest-ping", true, false);
            bool ok = plat::isValid(e);
            plat::closeEvent(e);
            return ok;
        },
        ms);
}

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
