/*
 * Runs a dbus-daemon out of one temporary folder that holds its configuration, socket and log.
 * Starting writes the configuration, spawns the daemon and waits for its socket to accept
 * connections. A failed handover or start ends in the same stop function as normal use, so the
 * folder goes either way.
 */
#include "support/bus_daemon.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/device_root.h"
#include "support/process.h"

namespace kwtest {

namespace {

std::string busConfig(const std::string& socket, bool startsServices) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n  <type>session</type>\n  <listen>unix:path=" + socket + "</listen>\n"
           "  <auth>EXTERNAL</auth>\n" +
           std::string(startsServices ? "  <standard_session_servicedirs/>\n" : "") +
           "  <policy context=\"default\">\n    <allow user=\"*\"/>\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
}

}  // namespace

BusDaemon startBusDaemon(const char* user, int timeoutMs,
                         const std::vector<std::string>& serviceEnv) {
    BusDaemon bus;
    char dirTemplate[] = "/tmp/kwbus-XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        ADD_FAILURE() << "mkdtemp failed";
        return bus;
    }
    bus.dir = dirTemplate;
    std::string socket = bus.dir + "/bus", config = bus.dir + "/bus.conf";
    writeHostFile(config, busConfig(socket, !serviceEnv.empty()));
    // mkdtemp opens the folder to its owner alone, so another user must be given it before the
    // daemon starts and creates its socket there.
    if (user && !handTo(bus.dir, user)) {
        stopBusDaemon(bus);
        return bus;
    }
    // --nofork keeps the daemon from detaching into a process whose pid is not known here.
    bus.pid = spawnAsUser(user, {"/usr/bin/dbus-daemon", "--nofork", "--config-file=" + config},
                          serviceEnv.empty() ? std::vector<std::string>{"PATH=/usr/bin:/bin"}
                                             : serviceEnv,
                          bus.dir + "/bus.log", bus.dir);
    bus.address = "unix:path=" + socket;
    if (bus.pid > 0 && waitFor([&] { return socketAccepts(socket); }, timeoutMs)) return bus;
    // The log lies in the bus folder, so it is read before stopBusDaemon deletes it.
    ADD_FAILURE() << "dbus-daemon did not start: " << readHostFile(bus.dir + "/bus.log");
    stopBusDaemon(bus);
    return bus;
}

void stopBusDaemon(BusDaemon& bus) {
    if (bus.pid > 0) endProcess(bus.pid);
    if (!bus.dir.empty()) {
        // With an error code, a failed removal does not throw during clean-up.
        std::error_code ec;
        std::filesystem::remove_all(bus.dir, ec);
        bus.dir.clear();
    }
}

}  // namespace kwtest
