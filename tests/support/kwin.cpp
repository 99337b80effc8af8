#include "support/kwin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/device_root.h"
#include "support/process.h"
#include "support/sway.h"

namespace kwtest {

namespace {

namespace fs = std::filesystem;

constexpr const char* kInstalledKWin = "/usr/bin/kwin_wayland";
constexpr const char* kSocketName = "kwin-0";

bool accepts(const std::string& path) {
    sockaddr_un addr{};
    if (path.size() >= sizeof(addr.sun_path)) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return ok;
}

const passwd* sessionUser() { return getpwnam(kSwayUser); }

// In a child: become the session user fully (as root: all three ids; as that user with
// root saved: the same), end with the test program, and run program with env alone.
[[noreturn]] void execAsUser(const passwd& user, const std::string& dir, const std::string& log,
                             pid_t parent, const std::vector<std::string>& argv,
                             const std::vector<std::string>& env) {
    int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (logFd >= 0) {
        dup2(logFd, 2);
        dup2(logFd, 1);
    }
    close_range(3, ~0U, 0);
    if (setresuid(0, 0, 0) != 0) _exit(126);
    if (setgroups(0, nullptr) != 0 || setresgid(user.pw_gid, user.pw_gid, user.pw_gid) != 0 ||
        setresuid(user.pw_uid, user.pw_uid, user.pw_uid) != 0)
        _exit(126);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(0);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    execve(args[0], args.data(), envp.data());
    _exit(127);
}

// A desktop entry that grants program both restricted interfaces, as the package installs.
void writeGrant(const std::string& folder, const std::string& program, int index) {
    writeHostFile(folder + "/kwtest-granted-" + std::to_string(index) + ".desktop",
                  "[Desktop Entry]\nType=Application\nName=granted " + std::to_string(index) +
                      "\nExec=" + program +
                      "\nNoDisplay=true\n"
                      "X-KDE-Wayland-Interfaces=org_kde_plasma_window_management,"
                      "org_kde_kwin_fake_input\n");
}

void chownTree(const std::string& dir, const passwd& user) {
    std::error_code ec;
    if (chown(dir.c_str(), user.pw_uid, user.pw_gid) != 0) ADD_FAILURE() << "chown " << dir;
    for (const auto& entry : fs::recursive_directory_iterator(dir, ec))
        if (lchown(entry.path().c_str(), user.pw_uid, user.pw_gid) != 0)
            ADD_FAILURE() << "chown " << entry.path();
}

void endChild(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
}

template <typename Pred>
bool waitWhileAlive(pid_t pid, int timeoutMs, Pred pred) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

std::vector<std::string> grantedPrograms() {
    std::vector<std::string> programs;
    for (const char* name : {"devhost", "keyRouter", "keyWarden", "kwwlfocus"})
        programs.push_back(programPath(name));
    return programs;
}

KWin startKWin(const KWinOptions& options, int timeoutMs) {
    KWin kwin;
    const passwd* found = sessionUser();
    if (!found) {
        ADD_FAILURE() << "no user " << kSwayUser << " (scripts/setup creates it)";
        return kwin;
    }
    passwd user = *found;
    becomeRoot();
    char dirTemplate[] = "/tmp/kwkwin-XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        ADD_FAILURE() << "mkdtemp failed";
        return kwin;
    }
    kwin.dir = dirTemplate;
    kwin.runtimeDir = kwin.dir + "/runtime";
    kwin.log = kwin.dir + "/kwin.log";
    std::string program = kwin.dir + "/kwin_wayland";
    std::string applications = kwin.dir + "/share/applications";
    fs::create_directories(applications);
    fs::create_directories(kwin.runtimeDir);
    fs::create_directories(kwin.dir + "/config");
    std::error_code ec;
    // A copy carries no file capability, so the compositor starts as a plain user's program.
    fs::copy_file(kInstalledKWin, program, ec);
    if (ec) {
        ADD_FAILURE() << "cannot copy " << kInstalledKWin << ": " << ec.message();
        return kwin;
    }
    // New windows take the focus, as the tests' probes expect of a user's click, and cover
    // the output (there is no decoration here), so their points are the screen's, as on sway.
    writeHostFile(kwin.dir + "/config/kwinrc",
                  "[Windows]\nFocusStealingPreventionLevel=0\nPlacement=Maximizing\n"
                  "BorderlessMaximizedWindows=true\n");
    for (std::size_t i = 0; i < options.granted.size(); ++i)
        writeGrant(applications, options.granted[i], static_cast<int>(i));
    chownTree(kwin.dir, user);
    chmod(kwin.runtimeDir.c_str(), 0700);

    std::string busSocket = kwin.runtimeDir + "/bus";
    kwin.busAddress = "unix:path=" + busSocket;
    std::vector<std::string> env = {
        "HOME=" + kwin.dir,
        "XDG_RUNTIME_DIR=" + kwin.runtimeDir,
        "XDG_CONFIG_HOME=" + kwin.dir + "/config",
        "XDG_CACHE_HOME=" + kwin.dir + "/cache",
        "XDG_DATA_HOME=" + kwin.dir + "/data",
        "XDG_DATA_DIRS=" + kwin.dir + "/share:/usr/local/share:/usr/share",
        "DBUS_SESSION_BUS_ADDRESS=" + kwin.busAddress,
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "KWIN_COMPOSE=Q",
    };
    pid_t parent = getpid();
    kwin.bus = fork();
    if (kwin.bus == 0)
        execAsUser(user, kwin.dir, kwin.log, parent,
                   {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                    "--address=" + kwin.busAddress},
                   env);
    if (!waitWhileAlive(kwin.bus, timeoutMs, [&] { return accepts(busSocket); })) {
        ADD_FAILURE() << "the session bus did not start; log:\n" << readHostFile(kwin.log);
        stopKWin(kwin);
        return kwin;
    }
    kwin.pid = fork();
    if (kwin.pid == 0)
        execAsUser(user, kwin.dir, kwin.log, parent,
                   {program, "--virtual", "--no-lockscreen", "--socket", kSocketName, "--width",
                    std::to_string(options.width), "--height", std::to_string(options.height)},
                   env);
    std::string socket = kwin.runtimeDir + "/" + kSocketName;
    if (!waitWhileAlive(kwin.pid, timeoutMs, [&] { return accepts(socket); })) {
        ADD_FAILURE() << "KWin did not start; its log:\n" << readHostFile(kwin.log);
        stopKWin(kwin);
        return kwin;
    }
    kwin.socket = socket;
    // The session's programs find it as a user's do: by name in their runtime folder.
    setenv("XDG_RUNTIME_DIR", kwin.runtimeDir.c_str(), 1);
    setenv("WAYLAND_DISPLAY", kSocketName, 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", kwin.busAddress.c_str(), 1);
    return kwin;
}

void stopKWin(KWin& kwin) {
    becomeRoot();
    endChild(kwin.pid);
    endChild(kwin.bus);
    if (!kwin.dir.empty()) {
        std::error_code ec;
        fs::remove_all(kwin.dir, ec);
        kwin.dir.clear();
    }
}

void becomeSessionUser() {
    const passwd* user = sessionUser();
    if (!user) return;
    if (setgroups(0, nullptr) != 0 || setresgid(user->pw_gid, user->pw_gid, 0) != 0 ||
        setresuid(user->pw_uid, user->pw_uid, 0) != 0)
        ADD_FAILURE() << "cannot become " << kSwayUser;
    // What the test program makes is that user's alone, as a session's files are.
    setenv("HOME", std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "/tmp", 1);
}

void becomeSessionUserForGood() {
    const passwd* user = sessionUser();
    if (!user) return;
    becomeRoot();
    if (setgroups(0, nullptr) != 0 || setresgid(user->pw_gid, user->pw_gid, user->pw_gid) != 0 ||
        setresuid(user->pw_uid, user->pw_uid, user->pw_uid) != 0)
        std::fprintf(stderr, "cannot become %s\n", kSwayUser);
    // A changed user makes a process unreadable to others; this one must be KWin's to read.
    prctl(PR_SET_DUMPABLE, 1);
    setenv("HOME", std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "/tmp", 1);
}

void becomeRoot() {
    uid_t real = 0, effective = 0, saved = 0;
    getresuid(&real, &effective, &saved);
    if (effective == 0 || saved != 0) return;  // root already, or never to be again
    if (setresuid(0, 0, 0) != 0 || setresgid(0, 0, 0) != 0)
        ADD_FAILURE() << "cannot become root again";
}

KWin KWinSuite::kwin;

void KWinSuite::startSuite(const KWinOptions& options) {
    unsetenv("DISPLAY");
    setenv("KW_SESSION", "wayland", 1);
    kwin = startKWin(options);
    if (kwin.pid > 0) becomeSessionUser();
}

void KWinSuite::TearDownTestSuite() { stopKWin(kwin); }

bool KWinSuite::focus(const std::string& appId) {
    // A window just shown may not be listed yet: asked again until it is; done once KWin
    // lists it in front (app_ids it cut count by their start, as the helper takes them).
    auto inFront = [&] {
        std::string front = focusedAppId();
        return front == appId || (!front.empty() && appId.rfind(front, 0) == 0);
    };
    return waitFor(
        [&] {
            Child helper = spawn(binPath("kwwlfocus"), {appId});
            return waitExit(helper, 10000) == 0 && waitFor(inFront, 2000);
        },
        10000);
}

std::string KWinSuite::focusedAppId() {
    Child helper = spawn(binPath("kwwlfocus"), {"--front"}, true);
    std::string line = readLineContaining(helper, "", 10000);
    waitExit(helper, 10000);
    return line;
}

void KWinSuite::SetUp() {
    if (kwin.pid < 0) GTEST_SKIP() << "no compositor";
}

}  // namespace kwtest
