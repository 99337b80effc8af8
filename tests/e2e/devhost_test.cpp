// The device host as a process: one per display and device root, clean stop on SIGTERM,
// programs that keep working (failing at once) without it, the device root layout it makes,
// and named events shared between processes.
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>

#include "devhost_fixture.h"
#include "plat/hotkey.h"
#include "plat/input.h"
#include "plat/keys.h"
#include "plat/paths.h"
#include "plat/registry.h"

namespace kwtest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs fn in a child process; its result is the child's exit code.
template <typename Fn>
pid_t inChild(Fn fn) {
    // The child leaves through _exit, so it never returns into gtest and runs none of the exit
    // handlers copied from the test process. Only the low 8 bits of fn's result reach the parent.
    pid_t pid = fork();
    if (pid == 0) _exit(fn());
    return pid;
}
// Blocks until the child ends. One killed by a signal gives -1, which no real exit code (0 to 255)
// can equal.
int exitCodeOf(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
// Asks without blocking. A true answer also reaps the child, so asking again for the same pid
// gives false and leaves code alone.
bool exited(pid_t pid, int& code) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) return false;
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

// Empty when the key cannot be opened. Trailing NULs are cut so that the result compares equal to
// a plain literal.
std::u16string driverName() {
    plat::RegKey key;
    std::u16string name;
    if (plat::regOpenKey(plat::RegRoot::localMachine, u"HARDWARE\\DEVICEMAP\\TOUCH", key)) {
        plat::regGetString(key, u"DriverName", name, 520);
        plat::regCloseKey(key);
    }
    while (!name.empty() && name.back() == u'\0') name.pop_back();
    return name;
}

class DevhostProcessTest : public DevhostTest {};

TEST_F(DevhostProcessTest, SecondHostRefusesAndSigtermStopsCleanly) {
    // The display as a terminal, a desktop's launcher (":N.0") and the socket's name spell it.
    const std::string display = sharedXServer().display;
    // For a display ":5" these are ":5", ":5.0" and "unix:5"; a host that compared the bare text
    // would start for the last two.
    for (const std::string& spelling : {display, display + ".0", "unix" + display}) {
        Child second = spawn(
            "/bin/sh", {"-c", "DISPLAY=" + spelling + " " + binPath("devhost") + " 2>&1"}, true);
        std::string said = readLineContaining(second, "already runs", 5000);
        EXPECT_EQ(waitExit(second, 5000), 1) << spelling;
        EXPECT_FALSE(said.empty()) << spelling;
    }
    EXPECT_TRUE(devhostAnswers(1000)) << "the first one must keep running";

    std::string socket = plat::runtimeDir() + "/devhost.sock";
    EXPECT_TRUE(fs::exists(socket));
    // The socket was seen before the signal, so its absence afterwards shows that the host removed
    // it.
    kill(devhost.pid, SIGTERM);
    EXPECT_EQ(waitExit(devhost, 5000), 0);
    EXPECT_FALSE(fs::exists(socket));
}

TEST_F(DevhostProcessTest, WithoutHostEveryCallFailsAtOnceAndARestartedHostServesAgain) {
    // Succeeds while the host lives, so 0xC1 is held when the unregister below fails: the cause is
    // the missing host.
    ASSERT_TRUE(plat::registerHotKey(0x400001, 0xC1, plat::MOD_WIN, 0xC1));
    // Killed hard, the host leaves its socket behind.
    kill(devhost.pid, SIGKILL);
    waitExit(devhost, 5000);
    // Started once the killed host is reaped, so the 5 seconds cover only the calls below, taken
    // together.
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(plat::registerHotKey(0x400001, 0xC2, plat::MOD_WIN, 0xC2));
    EXPECT_FALSE(plat::unregisterFunc1(plat::MOD_WIN, 0xC1));
    EXPECT_FALSE(plat::isValid(plat::createEvent(u"lost", true, false)));
    std::uint32_t down = plat::KeyStateDownFlag, ch = 'a';
    EXPECT_FALSE(plat::postKeybdMessage(plat::kFocusWindow, 0x41, down, 1, &down, &ch));
    plat::keybdEvent(0x41, 0, 0, 0);
    plat::mouseEvent(plat::MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "a call hung";

    // The new host has to start despite the leftover socket, and this process has to reach it with
    // no reconnecting step of its own.
    devhost = spawn(binPath("devhost"), {});
    ASSERT_TRUE(devhostAnswers(10000));
    EXPECT_TRUE(plat::registerHotKey(0x400001, 0xC2, plat::MOD_WIN, 0xC2));
}

TEST_F(DevhostProcessTest, LaysOutTheDeviceRoot) {
    for (const char* folder : {"\\Program Files\\keyWARDEN", "\\My Documents\\keyWarden",
                               "\\Windows\\Start Menu"})
        EXPECT_TRUE(fs::is_directory(hostFile(root, folder))) << folder;
    for (const char* name : {"keyRouter", "keyWarden", "rotate", "macroplay"}) {
        fs::path link = hostFile(root, std::string("\\Program Files\\keyWARDEN\\") + name + ".exe");
        // The expectation follows what is built. is_symlink looks at the link itself, so it also
        // catches one whose target is missing.
        if (fs::exists(binPath(name)))
            EXPECT_EQ(fs::read_symlink(link), binPath(name));
        else
            EXPECT_FALSE(fs::is_symlink(link)) << "a link to nothing: " << link;
    }
    EXPECT_EQ(driverName(), u"tapShim.dll");
    struct stat st {};
    ASSERT_EQ(stat(hostFile(root, "\\registry.db").c_str(), &st), 0);
    // 077 covers the group and other bits: mode 0600 leaves 0, while 0644 would leave 044 and
    // fail.
    EXPECT_EQ(st.st_mode & 077, 0u) << "the registry is private to the user";
}

TEST_F(DevhostProcessTest, LayoutNeverOverwritesWhatExists) {
    // The first host has already laid out its root, so the files go into a new one before the next
    // host starts.
    stop(devhost);
    removeDeviceRoot(root);
    root = makeDeviceRoot();
    writeHostFile(hostFile(root, "\\Windows\\tapShim.dll"), "mine");
    // Differs from the link name keyRouter.exe in case only, and has to count as that program
    // already being there.
    writeHostFile(hostFile(root, "\\Program Files\\keyWARDEN\\keyrouter.exe"), "own build");
    writeHostFile(hostFile(root, "\\My Documents\\keyWarden\\default.cfg"), "profile");
    {
        plat::RegKey key;
        ASSERT_TRUE(plat::regCreateKey(plat::RegRoot::localMachine,
                                       u"HARDWARE\\DEVICEMAP\\TOUCH", key));
        plat::regSetString(key, u"DriverName", u"other.dll");
        plat::regCloseKey(key);
    }
    devhost = spawn(binPath("devhost"), {});
    ASSERT_TRUE(devhostAnswers(10000));
    EXPECT_EQ(readHostFile(hostFile(root, "\\Windows\\tapShim.dll")), "mine");
    EXPECT_EQ(readHostFile(hostFile(root, "\\Program Files\\keyWARDEN\\keyrouter.exe")),
              "own build");
    // Holds when the path finds nothing and when it leads to the regular file; only a link fails.
    EXPECT_FALSE(fs::exists(hostFile(root, "\\Program Files\\keyWARDEN\\keyRouter.exe")) &&
                 fs::is_symlink(hostFile(root, "\\Program Files\\keyWARDEN\\keyRouter.exe")));
    EXPECT_EQ(readHostFile(hostFile(root, "\\My Documents\\keyWarden\\default.cfg")), "profile");
    EXPECT_EQ(driverName(), u"other.dll");
    EXPECT_TRUE(fs::is_directory(hostFile(root, "\\Windows\\Start Menu")));
}

TEST_F(DevhostProcessTest, ManualResetEventReleasesEveryWaiterInOtherProcesses) {
    plat::Event e = plat::createEvent(u"kwtest-manual", true, false);
    ASSERT_TRUE(plat::isValid(e));
    auto waiter = [] {
        // Opens the event by name in the child; the exit code is all that goes back to the parent.
        plat::Event mine = plat::createEvent(u"kwtest-manual", true, false);
        return plat::waitForEvent(mine, 20000) == plat::WaitResult::signaled ? 0 : 1;
    };
    pid_t one = inChild(waiter), two = inChild(waiter);
    // Time for both to reach their wait. A late child still passes, as the event stays set until
    // both have ended.
    std::this_thread::sleep_for(500ms);
    int code = -1;
    EXPECT_FALSE(exited(one, code)) << "a wait ended before the set";
    ASSERT_TRUE(plat::setEvent(e));
    EXPECT_EQ(exitCodeOf(one), 0);
    EXPECT_EQ(exitCodeOf(two), 0);
    // Manual reset: it stays signalled until reset.
    EXPECT_EQ(plat::waitForEvent(e, 0), plat::WaitResult::signaled);
    EXPECT_EQ(plat::waitForEvent(e, 0), plat::WaitResult::signaled);
    ASSERT_TRUE(plat::resetEvent(e));
    EXPECT_EQ(plat::waitForEvent(e, 100), plat::WaitResult::timeout);
    plat::closeEvent(e);
}

TEST_F(DevhostProcessTest, AutoResetEventReleasesOneWaiterPerSet) {
    plat::Event e = plat::createEvent(u"kwtest-auto", false, false);
    ASSERT_TRUE(plat::isValid(e));
    auto waiter = [] {
        plat::Event mine = plat::createEvent(u"kwtest-auto", false, false);
        return plat::waitForEvent(mine, 20000) == plat::WaitResult::signaled ? 0 : 1;
    };
    pid_t one = inChild(waiter), two = inChild(waiter);
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(plat::setEvent(e));
    int first = -1, second = -1;
    EXPECT_TRUE(waitFor([&] { return exited(one, first) || exited(two, second); }, 5000));
    // Gives a second waiter, if wrongly released, time to end too.
    std::this_thread::sleep_for(300ms);
    // A code of 0 means the child was already reaped. If one ended first, first is 0 and second
    // still -1, so oneDone comes from the code and twoDone from a new poll.
    bool oneDone = first >= 0 || exited(one, first);
    bool twoDone = second >= 0 || exited(two, second);
    EXPECT_NE(oneDone, twoDone) << "one set must release exactly one waiter";
    ASSERT_TRUE(plat::setEvent(e));
    if (!oneDone) first = exitCodeOf(one);
    if (!twoDone) second = exitCodeOf(two);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);

    // A set with nobody waiting is kept for exactly one wait.
    ASSERT_TRUE(plat::setEvent(e));
    EXPECT_EQ(plat::waitForEvent(e, 0), plat::WaitResult::signaled);
    EXPECT_EQ(plat::waitForEvent(e, 100), plat::WaitResult::timeout);
    plat::closeEvent(e);
}

TEST_F(DevhostProcessTest, EventVanishesWithItsLastHandle) {
    // Created set. The next call asks for an unset event of the same name but gets this one, state
    // included.
    plat::Event a = plat::createEvent(u"kwtest-gone", true, true);
    plat::Event b = plat::createEvent(u"kwtest-gone", true, false);
    plat::closeEvent(a);
    // Manual reset, so this wait leaves the event set: had it outlived b, c would be signalled
    // too.
    EXPECT_EQ(plat::waitForEvent(b, 0), plat::WaitResult::signaled) << "b keeps it alive";
    plat::closeEvent(b);
    plat::Event c = plat::createEvent(u"kwtest-gone", true, false);
    EXPECT_EQ(plat::waitForEvent(c, 0), plat::WaitResult::timeout) << "a fresh event";
    plat::closeEvent(c);
    EXPECT_EQ(plat::waitForEvent(c, 0), plat::WaitResult::failed);
    EXPECT_FALSE(plat::setEvent(c));
}

}  // namespace
}  // namespace kwtest
