// A private headless KWin (kwin_wayland --virtual) for one test program, as the unprivileged
// user that scripts/setup creates, on a session bus of its own (a dbus-daemon the fixture
// starts), in a folder of its own: a copy of the compositor (the installed one carries a file
// capability that makes it refuse to start here; a copy has none), its configuration, and
// the desktop entries that grant programs the restricted interfaces.
//
// KWin grants org_kde_plasma_window_management and org_kde_kwin_fake_input only to a program
// whose installed desktop entry names them in X-KDE-Wayland-Interfaces, matched against the
// path it reads from /proc/PID/exe — which it can read only for processes of its own user.
// So the test program runs as that user while the compositor lives (becomeSessionUser) and
// every program it starts runs as that user too, as in a real session.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>
#include <vector>

#include "support/bus_daemon.h"

namespace kwtest {

struct KWinOptions {
    int width = 800, height = 600;
    // Programs (absolute paths) granted both restricted interfaces through desktop entries.
    std::vector<std::string> granted;
};

struct KWin {
    pid_t pid = -1;
    BusDaemon bus;           // its session bus
    std::string dir;         // its folder, owned by the compositor's user; removed by stopKWin
    std::string runtimeDir;  // the session's XDG_RUNTIME_DIR, 0700
    std::string socket;      // absolute path of its Wayland socket
    std::string log;         // its stderr, for failure messages
};

// Starts the bus and KWin and waits (up to timeoutMs) until the Wayland socket accepts
// connections; sets WAYLAND_DISPLAY, XDG_RUNTIME_DIR and DBUS_SESSION_BUS_ADDRESS for the
// programs the test starts. Fails the test and returns pid -1 on error (with KWin's log).
KWin startKWin(const KWinOptions& options, int timeoutMs = 30000);
void stopKWin(KWin& kwin);

// The test program's process takes the compositor's user as its real and effective ids
// (keeping root as the saved one), so what it makes is that user's and the programs it starts
// run as that user; becomeRoot goes back.
void becomeSessionUser();
void becomeRoot();
// For a benchmark that talks to KWin itself: the process becomes that user for good (no way
// back to root) and readable by it, so that KWin can read its path and grant it what the
// desktop entries name.
void becomeSessionUserForGood();

// The programs of the system and the test probes that a KWin suite grants by default.
std::vector<std::string> grantedPrograms();

// A test suite that shares one KWin: started before the first test (without DISPLAY, with
// KW_SESSION=wayland), the test program then running as the compositor's user; stopped after
// the last. SetUp skips a test when it did not start. A suite chooses its options by
// defining options() (the default grants grantedPrograms()).
class KWinSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startSuite(KWinOptions{800, 600, grantedPrograms()}); }
    static void TearDownTestSuite();
    static void startSuite(const KWinOptions& options);
    void SetUp() override;
    static void enterSession() {}
    // Gives the focus to the toplevel of app_id through KWin's window list, as a task bar
    // does for a user's click (the helper kwwlfocus, a program KWin grants the list).
    static bool focus(const std::string& appId);
    // The app_id of the window in front (empty for none), as the window list tells it.
    static std::string focusedAppId();
    // Ends the compositor before the suite does: the session is over.
    static void stopCompositor() { stopKWin(kwin); }
    static KWin kwin;
};

}  // namespace kwtest
