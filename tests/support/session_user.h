// What the private session fixtures (a bus, GNOME, KWin) share: a folder of their own with a
// session's home, runtime, configuration and data folders, handed to the unprivileged user the
// compositors run as; that user's programs started with a clean environment; and waiting for
// a socket to answer while the program that makes it runs.
#pragma once
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <vector>

#include "support/process.h"

namespace kwtest {

struct SessionFolder {
    std::string dir;      // /tmp/<prefix>-XXXXXX; empty when it could not be made
    std::string home;     // HOME
    std::string runtime;  // XDG_RUNTIME_DIR, 0700
    std::string config;   // XDG_CONFIG_HOME
    std::string share;    // first of XDG_DATA_DIRS: what a package would install
};

// Makes the folder and the session's folders in it; fails the test (dir empty) on error.
SessionFolder makeSessionFolder(const char* prefix);
// Gives dir and everything below it to user; fails the test on error.
bool handTo(const std::string& dir, const char* user);
// HOME, the XDG folders of folder (cache and user data inside it too) and PATH.
std::vector<std::string> sessionEnv(const SessionFolder& folder);

// Runs argv as user (null: as this process; from root, or from that user with root saved)
// with exactly env, stdout and stderr appended to log, ending with this process; returns the
// pid (-1 on error).
pid_t spawnAsUser(const char* user, const std::vector<std::string>& argv,
                  const std::vector<std::string>& env, const std::string& log,
                  const std::string& dir);

// Whether a Unix socket at path accepts a connection.
bool socketAccepts(const std::string& path);

// waitFor, giving up early when pid ends (its pid then becomes -1).
template <typename Pred>
bool waitWhileRunning(pid_t& pid, Pred pred, int timeoutMs) {
    bool ended = false;
    bool met = waitFor(
        [&] {
            ended = pid <= 0 || waitpid(pid, nullptr, WNOHANG) == pid;
            return ended || pred();
        },
        timeoutMs);
    if (ended) pid = -1;
    return met && !ended;
}

}  // namespace kwtest
