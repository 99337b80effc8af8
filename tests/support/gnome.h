// A private headless GNOME Shell for one test program, run as the unprivileged user that
// scripts/setup creates: a system bus of its own with a stand-in logind (python3-dbusmock), a
// session bus of its own, PipeWire (mutter's screen casts need it, and absolute pointer motion
// through remote desktop needs a screen cast), and the shell on a virtual 800×600 monitor, with keyWarden's
// extension enabled from the start (or not, to see the programs without it). Nothing
// system-wide is touched, so parallel test programs never meet.
//
// A fresh headless shell opens the overview at start, which keeps the focus from new windows;
// a test-only extension closes it.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>

#include "support/bus_daemon.h"

namespace kwtest {

inline constexpr const char* kExtensionUuid = "keywarden@quillworx.example";

struct Gnome {
    pid_t shell = -1, logind = -1, pipewire = -1;
    BusDaemon system, session;
    std::string dir;     // its home, runtime, configuration and data folders
    std::string socket;  // absolute path of its Wayland socket
    std::string log;     // the shell's stderr
};

// Starts everything and waits (up to timeoutMs) until the shell answers on the session bus,
// its Wayland socket accepts and the overview is closed (and, with the extension, until the
// extension answers); sets WAYLAND_DISPLAY and DBUS_SESSION_BUS_ADDRESS for the programs the
// test starts. Fails the test and returns shell -1 on error.
Gnome startGnome(bool withExtension = true, int timeoutMs = 60000);
void stopGnome(Gnome& gnome);
// startGnome for the programs this one starts as a Wayland session of the system: with
// KW_SESSION=wayland and without DISPLAY (for benchmarks, which have no test fixture).
Gnome startGnomeSession(bool withExtension = true);
// Activates the window of that wm_class (app_id) through the extension, as a user's click
// does, and waits until it has the focus; false when it did not get it.
bool activateApp(const Gnome& gnome, const std::string& appId);

// The wm_class (app_id) of the window that has the focus, as the extension tells it; empty for
// none.
std::string focusedApp(const Gnome& gnome);
// Whether the shell shows its overview (org.gnome.Shell's OverviewActive); closeOverview closes
// it and waits until it is closed.
bool overviewActive(const Gnome& gnome);
bool closeOverview(const Gnome& gnome);

// Calls org.gnome.Shell.Extensions' EnableExtension or DisableExtension, as
// gnome-extensions does; true when the shell says it did.
bool setExtensionEnabled(const Gnome& gnome, const std::string& uuid, bool enabled);
// Whether a name is owned on the shell's session bus.
bool sessionNameOwned(const Gnome& gnome, const std::string& name);

// A test suite that shares one shell (its start is heavy): started before the first test,
// stopped after the last. SetUp skips the test when it did not start.
class GnomeSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startSuiteShell(true); }
    static void TearDownTestSuite();
    static void startSuiteShell(bool withExtension);
    void SetUp() override;
    static void enterSession() {}
    // activateApp on the suite's shell.
    static bool focus(const std::string& appId);
    // Puts it in full screen (so that its points are the screen's) the same way.
    static bool fullscreenApp(const std::string& appId);
    // focusedApp on the suite's shell.
    static std::string focusedAppId();
    // Ends the shell before the suite does: the session is over.
    static void stopCompositor() { stopGnome(gnome); }
    static Gnome gnome;
};

}  // namespace kwtest
