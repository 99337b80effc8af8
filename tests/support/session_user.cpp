/*
 * Builds a throwaway session for an unprivileged user and starts programs in it. makeSessionFolder
 * lays out the folders, handTo changes their owner, sessionEnv turns their paths into environment
 * strings, and spawnAsUser forks, switches ids and executes a program with the strings it is
 * given. handTo changes only what exists when it runs, so files added later as root stay root's.
 * The folder steps report errors to gtest, while spawnAsUser and socketAccepts report through
 * their results.
 */
#include "support/session_user.h"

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
#include <unistd.h>

namespace kwtest {

namespace fs = std::filesystem;

SessionFolder makeSessionFolder(const char* prefix) {
    SessionFolder f;
    std::string pattern = "/tmp/" + std::string(prefix) + "-XXXXXX";
    // mkdtemp replaces the X's in pattern itself, so the real path is known only after it
    // succeeds; the early return leaves dir empty.
    if (!mkdtemp(pattern.data())) {
        ADD_FAILURE() << "mkdtemp failed";
        return f;
    }
    f.dir = pattern;
    f.home = f.dir + "/home";
    f.runtime = f.dir + "/runtime";
    f.config = f.dir + "/config";
    f.share = f.dir + "/share";
    std::error_code ec;
    for (const std::string& d : {f.home, f.runtime, f.config, f.share})
        fs::create_directories(d, ec);
    fs::permissions(f.runtime, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) ADD_FAILURE() << "cannot make the folders in " << f.dir << ": " << ec.message();
    return f;
}

bool handTo(const std::string& dir, const char* user) {
    passwd* account = getpwnam(user);
    if (!account) {
        ADD_FAILURE() << "no user " << user << " (scripts/setup creates it)";
        return false;
    }
    bool ok = chown(dir.c_str(), account->pw_uid, account->pw_gid) == 0;
    std::error_code ec;
    // lchown changes a symlink itself, not its target. With "&& ok" on the right, the remaining
    // entries are still handed over after one fails.
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        ok = lchown(e.path().c_str(), account->pw_uid, account->pw_gid) == 0 && ok;
    if (!ok || ec) ADD_FAILURE() << "cannot hand " << dir << " to " << user;
    return ok && !ec;
}

std::vector<std::string> sessionEnv(const SessionFolder& f) {
    return {"HOME=" + f.home,
            "XDG_RUNTIME_DIR=" + f.runtime,
            "XDG_CONFIG_HOME=" + f.config,
            "XDG_CACHE_HOME=" + f.dir + "/cache",
            "XDG_DATA_HOME=" + f.dir + "/data",
            "XDG_DATA_DIRS=" + f.share + ":/usr/local/share:/usr/share",
            "PATH=/usr/local/bin:/usr/bin:/bin"};
}

pid_t spawnAsUser(const char* user, const std::vector<std::string>& argv,
                  const std::vector<std::string>& env, const std::string& log,
                  const std::string& dir) {
    passwd* account = user ? getpwnam(user) : nullptr;
    if (user && !account) return -1;
    uid_t uid = account ? account->pw_uid : 0;
    gid_t gid = account ? account->pw_gid : 0;
    // Taken before the fork, so that the child can compare it with its parent later.
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0) return pid;
    // Opened before the ids change, so the log needs to be writable only for the caller, not for
    // user.
    int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (logFd >= 0) {
        dup2(logFd, 1);
        dup2(logFd, 2);
    }
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    // Only the log and the standard descriptors go on: an inherited pipe would keep a reader
    // of the test's output waiting after the test ended.
    close_range(3, ~0U, 0);
    // All three ids, also from a test program that runs as the user with root saved.
    if (user && (setresuid(0, 0, 0) != 0 || setgroups(0, nullptr) != 0 ||
                 setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0))
        _exit(126);
    // Set after the ids change, which clears it: a test killed on its time limit takes these
    // along.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the test ended before prctl took effect, no signal would come; a changed parent pid shows
    // that.
    if (getppid() != parent || chdir(dir.c_str()) != 0) _exit(126);
    // The pointers borrow the strings of argv and env, which the child keeps until execve. execve
    // searches no PATH, so argv[0] must be a path to the program.
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    execve(args[0], args.data(), envp.data());
    _exit(127);
}

bool socketAccepts(const std::string& path) {
    sockaddr_un addr{};
    // The path must fit with its closing null byte: with a sun_path of 108 bytes, 107 characters
    // pass and 108 are refused.
    if (path.size() >= sizeof(addr.sun_path)) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

}  // namespace kwtest
