// A private headless sway for one test program: run as the unprivileged user that
// scripts/setup creates (sway refuses root), in a runtime folder of its own, without input
// devices or a GPU, and without Xwayland unless asked. The test connects as root to its socket by absolute path.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>

#include "support/process.h"

namespace kwtest {

// The user the compositor runs as.
inline constexpr const char* kSwayUser = "kwsway";

struct Sway {
    pid_t pid = -1;
    std::string runtimeDir;  // 0700, owned by the sway user; removed by stopSway
    std::string socket;      // absolute path of its Wayland socket
    std::string ipcSocket;   // absolute path of its IPC socket
    std::string log;         // its stderr, for the failure message
    std::string xDisplay;    // its Xwayland's display (":N"), where started with one
};

// Starts sway and waits (up to timeoutMs) until its Wayland and IPC sockets accept
// connections (with xwayland, until its Xwayland accepts too); sets WAYLAND_DISPLAY to the
// socket's path. Fails the test and returns a Sway with pid -1 on error (the message carries
// sway's log).
Sway startSway(int timeoutMs = 20000, bool xwayland = false);
// startSway for the programs this one starts as a Wayland session of the system: with
// KW_SESSION=wayland and without DISPLAY (for benchmarks, which have no test fixture).
Sway startSwaySession();
// SIGTERM, then SIGKILL after 5 s; removes the runtime folder.
void stopSway(Sway& sway);

// Sends one IPC message (type 0 runs a command, 4 asks for the tree) and returns the
// reply's JSON text; empty when the compositor cannot be reached.
std::string swayIpc(const Sway& sway, int type, const std::string& payload);
inline std::string swayCommand(const Sway& sway, const std::string& command) {
    return swayIpc(sway, 0, command);
}

// kwwlbare, a compositor with one output and no other global (no seat, no toplevel list, no
// virtual devices), in the runtime folder <folder>/runtime, which becomes XDG_RUNTIME_DIR.
// Sets socket to its socket's path; fails the test (child pid -1) when it does not start.
Child startBareCompositor(const std::string& folder, std::string& socket);

// A test suite that shares one compositor: started before its first test (without DISPLAY,
// as the Wayland tests need no X server), stopped after its last. SetUp skips the test when
// it did not start; a fixture's own SetUp calls it first.
class SwaySuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    // As in a sway session: the programs learn the windows' processes from its IPC.
    static void enterSession();
    // Gives the focus to the toplevel of app_id, as a user's click does; true when sway
    // reports it done.
    static bool focus(const std::string& appId);
    // Ends the compositor before the suite does: the session is over.
    static void stopCompositor() { stopSway(sway); }
    static Sway sway;
};

}  // namespace kwtest
