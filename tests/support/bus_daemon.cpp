#include "support/bus_daemon.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/device_root.h"
#include "support/process.h"

namespace kwtest {

namespace {

bool accepts(const std::string& path) {
    sockaddr_un addr{};
    if (path.size() >= sizeof(addr.sun_path)) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

std::string busConfig(const std::string& socket) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n  <type>session</type>\n  <listen>unix:path=" + socket + "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n    <allow user=\"*\"/>\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
}

}  // namespace

pid_t spawnAsUser(const char* user, const std::vector<std::string>& argv,
                  const std::vector<std::string>& env, const std::string& log,
                  const std::string& dir) {
    passwd* account = user ? getpwnam(user) : nullptr;
    if (user && !account) return -1;
    uid_t uid = account ? account->pw_uid : 0;
    gid_t gid = account ? account->pw_gid : 0;
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0) return pid;
    int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (logFd >= 0) {
        dup2(logFd, 1);
        dup2(logFd, 2);
    }
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    close_range(3, ~0U, 0);
    if (user && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(126);
    // Set after setuid, which clears it: a test killed on its time limit takes these along.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent || chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    execve(args[0], args.data(), envp.data());
    _exit(127);
}

BusDaemon startBusDaemon(const char* user, int timeoutMs) {
    BusDaemon bus;
    char dirTemplate[] = "/tmp/kwbus-XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        ADD_FAILURE() << "mkdtemp failed";
        return bus;
    }
    bus.dir = dirTemplate;
    std::string socket = bus.dir + "/bus", config = bus.dir + "/bus.conf";
    writeHostFile(config, busConfig(socket));
    if (passwd* account = user ? getpwnam(user) : nullptr) {
        if (chown(bus.dir.c_str(), account->pw_uid, account->pw_gid) != 0) {
            ADD_FAILURE() << "cannot hand " << bus.dir << " to " << user;
            return bus;
        }
    }
    bus.pid = spawnAsUser(user, {"/usr/bin/dbus-daemon", "--nofork", "--config-file=" + config},
                          {"PATH=/usr/bin:/bin"}, bus.dir + "/bus.log", bus.dir);
    bus.address = "unix:path=" + socket;
    if (bus.pid > 0 && waitFor([&] { return accepts(socket); }, timeoutMs)) return bus;
    ADD_FAILURE() << "dbus-daemon did not start: " << readHostFile(bus.dir + "/bus.log");
    stopBusDaemon(bus);
    return bus;
}

void stopBusDaemon(BusDaemon& bus) {
    if (bus.pid > 0) endProcess(bus.pid);
    if (!bus.dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(bus.dir, ec);
        bus.dir.clear();
    }
}

}  // namespace kwtest
