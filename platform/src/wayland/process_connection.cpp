#include "process_connection.h"

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "compositor.h"
#include "plat/window.h"

namespace plat::wayland {

namespace {

struct ProcessConnection {
    Connection conn;
    bool lost = false;  // the compositor went away: the session is over
    bool missingListShown = false;
    std::chrono::steady_clock::time_point lastAttempt{};
    bool attempted = false;
};

ProcessConnection& state() {
    static ProcessConnection* s = new ProcessConnection;  // never destroyed: used until exit
    return *s;
}

void compositorWentAway(ProcessConnection& s) {
    s.lost = true;
    std::string message = compositorGoneMessage(program_invocation_short_name, s.conn.error);
    std::fprintf(stderr, "%s\n", message.c_str());
    disconnectSession(s.conn);
    postQuitMessage(0);
}

// A first attempt always; later ones no more than once a second, so a missing compositor
// costs each query a failed connect at most that often.
bool mayTry(ProcessConnection& s) {
    auto now = std::chrono::steady_clock::now();
    if (s.attempted && now - s.lastAttempt < std::chrono::seconds(1)) return false;
    s.attempted = true;
    s.lastAttempt = now;
    return true;
}

}  // namespace

Connection* processConnection() {
    ProcessConnection& s = state();
    if (s.lost) return nullptr;
    if (!s.conn.display) {
        if (!mayTry(s) || !connectSession(s.conn, nullptr)) return nullptr;
        // A source that is there but does not list yet (GNOME's extension not enabled) is
        // the device host's to explain, once.
        if (!s.conn.windowSource && !s.missingListShown) {
            s.missingListShown = true;
            // Several programs share the terminal or the session's log: say which one speaks.
            std::fprintf(stderr, "%s: %s\n", program_invocation_short_name,
                         missingToplevelListMessage(s.conn).c_str());
        }
    }
    return &s.conn;
}

void leaveMissingToplevelListUnsaid() { state().missingListShown = true; }

int processConnectionFd() {
    Connection* conn = processConnection();
    return conn ? sessionFd(*conn) : -1;
}

int processSourceFd() {
    Connection* conn = processConnection();
    return conn ? windowSourceFd(*conn) : -1;
}

bool serviceProcessConnection() {
    ProcessConnection& s = state();
    Connection* conn = processConnection();
    if (!conn) return false;
    if (!dispatchSession(*conn, 0)) {
        compositorWentAway(s);
        return false;
    }
    return true;
}

std::string processConnectionProblem() {
    const ProcessConnection& s = state();
    if (s.lost) return "the Wayland compositor went away";
    return s.conn.error.empty() ? "no Wayland compositor answers" : s.conn.error;
}

std::string compositorGoneMessage(const std::string& program, const std::string& reason) {
    return program + ": the Wayland compositor went away (" + reason + ")";
}

}  // namespace plat::wayland
