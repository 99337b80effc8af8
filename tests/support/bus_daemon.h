// A private D-Bus message bus for one test program: a dbus-daemon of its own on a socket in a
// folder of its own, so parallel tests never share a bus and nothing system-wide is touched.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/session_user.h"

namespace kwtest {

struct BusDaemon {
    pid_t pid = -1;
    std::string dir;      // its folder (config and socket); removed by stopBusDaemon
    std::string address;  // what DBUS_*_BUS_ADDRESS takes
};

// Starts the daemon as user (null: as this process), letting every user connect (the tests'
// programs run as root beside a compositor run as another user); waits until it answers.
// With a serviceEnv it starts the machine's session services on demand (the accessibility
// bus, for one) in that environment, as a desktop's session bus does. Fails the test and
// returns pid -1 on error.
BusDaemon startBusDaemon(const char* user = nullptr, int timeoutMs = 10000,
                         const std::vector<std::string>& serviceEnv = {});
void stopBusDaemon(BusDaemon& bus);

}  // namespace kwtest
