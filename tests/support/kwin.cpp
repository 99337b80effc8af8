#include "support/kwin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "support/device_root.h"
#include "support/process.h"
#include "support/session_user.h"
#include "support/sway.h"

namespace kwtest {

namespace {

namespace fs = std::filesystem;

constexpr const char* kInstalledKWin = "/usr/bin/kwin_wayland";
constexpr const char* kSocketName = "kwin-0";

const passwd* sessionUser() { return getpwnam(kSwayUser); }

// A desktop entry that grants program both restricted interfaces, as the package installs.
void writeGrant(const std::string& folder, const std::string& program, int index) {
    writeHostFile(folder + "/kwtest-granted-" + std::to_string(index) + ".desktop",
                  "[Desktop Entry]\nType=Application\nName=granted " + std::to_string(index) +
                      "\nExec=" + program +
                      "\nNoDisplay=true\n"
                      "X-KDE-Wayland-Interfaces=org_kde_plasma_window_management,"
                      "org_kde_kwin_fake_input\n");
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
    becomeRoot();
    SessionFolder f = makeSessionFolder("kwkwin");
    kwin.dir = f.dir;
    if (kwin.dir.empty()) return kwin;
    kwin.runtimeDir = f.runtime;
    kwin.log = kwin.dir + "/kwin.log";
    std::string program = kwin.dir + "/kwin_wayland";
    std::error_code ec;
    // A copy carries no file capability, so the compositor starts as a plain user's program.
    fs::copy_file(kInstalledKWin, program, ec);
    if (ec) {
        ADD_FAILURE() << "cannot copy " << kInstalledKWin << ": " << ec.message();
        stopKWin(kwin);
        return kwin;
    }
    // New windows take the focus, as the tests' probes expect of a user's click, and cover
    // the output (there is no decoration here), so their points are the screen's, as on sway.
    writeHostFile(f.config + "/kwinrc",
                  "[Windows]\nFocusStealingPreventionLevel=0\nPlacement=Maximizing\n"
                  "BorderlessMaximizedWindows=true\n");
    makeFolders(f.share + "/applications");
    for (std::size_t i = 0; i < options.granted.size(); ++i)
        writeGrant(f.share + "/applications", options.granted[i], static_cast<int>(i));
    if (!handTo(kwin.dir, kSwayUser)) {
        stopKWin(kwin);
        return kwin;
    }
    // The session's bus starts its services (the accessibility bus) in the session.
    std::vector<std::string> env = sessionEnv(f);
    kwin.bus = startBusDaemon(kSwayUser, timeoutMs, env);
    if (kwin.bus.pid <= 0) {
        stopKWin(kwin);
        return kwin;
    }
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + kwin.bus.address);
    env.push_back("KWIN_COMPOSE=Q");
    kwin.pid = spawnAsUser(kSwayUser,
                           {program, "--virtual", "--no-lockscreen", "--socket", kSocketName,
                            "--width", std::to_string(options.width), "--height",
                            std::to_string(options.height)},
                           env, kwin.log, kwin.dir);
    std::string socket = kwin.runtimeDir + "/" + kSocketName;
    if (!waitWhileRunning(kwin.pid, [&] { return socketAccepts(socket); }, timeoutMs)) {
        ADD_FAILURE() << "KWin did not start; its log:\n" << readHostFile(kwin.log);
        stopKWin(kwin);
        return kwin;
    }
    kwin.socket = socket;
    // The session's programs find it as a user's do: by name in their runtime folder.
    setenv("XDG_RUNTIME_DIR", kwin.runtimeDir.c_str(), 1);
    setenv("WAYLAND_DISPLAY", kSocketName, 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", kwin.bus.address.c_str(), 1);
    return kwin;
}

void stopKWin(KWin& kwin) {
    becomeRoot();
    endProcess(kwin.pid);
    stopBusDaemon(kwin.bus);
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
