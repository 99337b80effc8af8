// Named mutexes and shared data segments between processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "plat/paths.h"
#include "plat/sync.h"
#include "plat/text.h"
#include "support/device_root.h"

namespace {

// Gives each test a runtime folder of its own below a fresh device root, so locks and segments
// cannot meet those of a running program or of another test. The variable is set before any object
// is opened, and forked children inherit it.
struct NamedObjects : ::testing::Test {
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    void SetUp() override {
        kwtest::makeFolders(root.path + "/run");
        setenv("XDG_RUNTIME_DIR", (root.path + "/run").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_RUNTIME_DIR");
        kwtest::removeDeviceRoot(root);
    }
};

// Runs body in a child process; true when it exits with 0.
template <typename Body>
bool inOtherProcess(Body body) {
    // Expectations that fail in a forked child would not reach the parent's test result, so the
    // body answers with a bool that travels as the exit status. A child ended by a signal counts
    // as false.
    pid_t pid = fork();
    // _exit skips exit handlers and the flushing of stdio buffers copied from the parent. A body
    // therefore ends without the cleanup that a normal program end runs.
    if (pid == 0) _exit(body() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(NamedObjects, MutexTellsASecondInstance) {
    // Starts with the opposite of the expected answer, so the check below fails if createMutex
    // leaves it untouched.
    bool exists = true;
    plat::Mutex first = plat::createMutex(u"keyRouter", exists);
    ASSERT_TRUE(plat::isValid(first));
    EXPECT_FALSE(exists);
    // A second opener still receives a valid handle; only the exists flag tells it that another
    // instance is there. Both are folded into one answer, so false can mean either failed.
    auto secondSeesIt = [] {
        bool e = false;
        plat::Mutex m = plat::createMutex(u"keyRouter", e);
        bool ok = plat::isValid(m) && e;
        plat::closeMutex(m);
        return ok;
    };
    EXPECT_TRUE(inOtherProcess(secondSeesIt));
    EXPECT_FALSE(inOtherProcess([] {
        bool e = false;
        plat::Mutex m = plat::createMutex(u"keyWarden", e);  // another name
        plat::closeMutex(m);
        return e;
    }));
    const std::string lockFile = plat::runtimeDir() + "/keyRouter.lock";
    struct stat st;
    ASSERT_EQ(stat(lockFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // This was the only handle left, so the name becomes free: the next process creates the mutex
    // anew and sees exists as false, which makes secondSeesIt return false. Closing its own handle
    // there removes the lock file again.
    plat::closeMutex(first);
    EXPECT_FALSE(inOtherProcess(secondSeesIt));
    EXPECT_FALSE(std::filesystem::exists(lockFile)) << "the lock file outlived its last handle";
    // Odd characters stay inside the runtime folder.
    plat::Mutex odd = plat::createMutex(u"../../evil/name", exists);
    // The name still yields a usable mutex. It is made harmless to the path, not refused.
    EXPECT_TRUE(plat::isValid(odd));
    plat::closeMutex(odd);
    EXPECT_FALSE(std::filesystem::exists(root.path + "/evil"));
}

TEST_F(NamedObjects, SegmentIsSharedAndStartsZeroed) {
    auto* mine = static_cast<std::uint8_t*>(plat::openSharedSegment(u"tapShimShared", 4096));
    ASSERT_NE(mine, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(mine[i], 0) << i;
    // Writes go both ways. The child must read the 42 written here, and its 7 must show up in this
    // process. Ordinary memory is copied on fork, so the 7 could not arrive unless the segment is
    // really shared.
    mine[0] = 42;
    EXPECT_TRUE(inOtherProcess([] {
        auto* theirs = static_cast<std::uint8_t*>(plat::openSharedSegment(u"tapShimShared", 4096));
        if (!theirs || theirs[0] != 42) return false;
        theirs[1] = 7;
        return true;
    }));
    EXPECT_EQ(mine[1], 7);
    EXPECT_EQ(plat::openSharedSegment(u"x", 0), nullptr);
}

TEST_F(NamedObjects, SegmentLeftByExitedProcessesStartsAfresh) {
    // The second run would read the 1 stored by the first if the contents survived. The children
    // leave through _exit, so the fresh start cannot depend on exit handlers having removed the
    // segment.
    for (int run = 0; run < 2; ++run) {
        EXPECT_TRUE(inOtherProcess([] {
            auto* seg = static_cast<std::uint8_t*>(plat::openSharedSegment(u"state", 64));
            if (!seg || seg[0] != 0) return false;  // no state from the previous program
            seg[0] = 1;
            return true;
        })) << run;
    }
}

// ---- what the runtime folder holds goes with its last user ----

// Shared memory objects of segments named `name` (any folder): "/dev/shm/kw-<hash>-<name>".
int segmentObjects(const std::string& name) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/dev/shm")) {
        std::string file = e.path().filename().string();
        // Matches the "kw-" prefix and the "-name" ending, whatever the hash between them. The
        // size test comes first because the subtraction is unsigned and would wrap for a short
        // file name. For "kw-ab-state" and the name "state", 11 - 5 - 1 = 5 is where "-state"
        // begins.
        if (file.rfind("kw-", 0) == 0 && file.size() > name.size() &&
            file.compare(file.size() - name.size() - 1, std::string::npos, "-" + name) == 0)
            ++n;
    }
    return n;
}

// A process that opens a segment and a mutex, says so, and ends when told: normally (exit
// runs what a program's end runs) or killed.
struct User {
    pid_t pid = -1;
    // The write end of the pipe the process waits on. The parent holds it until endUser closes it,
    // so each started user has to be ended once.
    int toldFd = -1;
};
User startUser(const std::string& segment) {
    // Two pipes, one for each direction: the child reports on ready that its objects are open, and
    // the parent lets it go through told. startUser returns only after that report, so callers can
    // inspect the objects at once.
    int ready[2], told[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(told), 0);
    pid_t pid = fork();
    if (pid == 0) {
        bool exists = false;
        // The handle is dropped on purpose: nothing closes the mutex before the process ends, so
        // its release is left to the end of the process.
        plat::createMutex(plat::fromUtf8(segment + "-instance"), exists);
        bool ok = plat::openSharedSegment(plat::fromUtf8(segment), 64) != nullptr;
        char c = ok ? 1 : 0;
        // Reports the result, then blocks until endUser sends a byte. The process stays alive as a
        // user of the segment for that long.
        if (write(ready[1], &c, 1) != 1 || read(told[0], &c, 1) != 1) _exit(2);
        // std::exit runs exit handlers and static destructors, which _exit would skip. The removal
        // that the callers check for after a normal end happens there.
        std::exit(0);
    }
    // The parent gives up its own write end, so if the child dies before reporting, the read below
    // returns 0 instead of blocking forever.
    close(ready[1]);
    close(told[0]);
    char c = 0;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 1) << "the user could not open its objects";
    close(ready[0]);
    return {pid, told[1]};
}
void endUser(User& u, bool kill) {
    int status = 0;
    // SIGKILL cannot be caught, so nothing in the process gets to clean up. In both branches
    // waitpid returns only once the process is gone, so what the caller checks next is its final
    // state.
    if (kill) {
        ::kill(u.pid, SIGKILL);
        waitpid(u.pid, &status, 0);
    } else {
        char c = 0;
        EXPECT_EQ(write(u.toldFd, &c, 1), 1);
        waitpid(u.pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    close(u.toldFd);
}

TEST_F(NamedObjects, SegmentAndFolderGoWithTheirLastUser) {
    const std::string dir = plat::runtimeDir();
    // /dev/shm is shared by the whole machine, and segmentObjects counts a name from any folder.
    // The process id keeps parallel test runs from counting each other's segments.
    const std::string name = "lastUser" + std::to_string(getpid());
    User first = startUser(name);
    User second = startUser(name);
    // Two users of one name share a single object. It must survive the first departure and go with
    // the second, together with the folder.
    EXPECT_EQ(segmentObjects(name), 1);
    endUser(second, false);
    EXPECT_EQ(segmentObjects(name), 1) << "a segment still in use was removed";
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + name + ".users"));
    endUser(first, false);
    EXPECT_EQ(segmentObjects(name), 0);
    EXPECT_FALSE(std::filesystem::exists(dir)) << "the runtime folder outlived its last user";
}

TEST_F(NamedObjects, CleanTakesWhatAKilledProcessLeftAndNothingInUse) {
    const std::string dir = plat::runtimeDir();
    const std::string name = "killed" + std::to_string(getpid());
    User user = startUser(name);
    // A server's socket beside its lock, as the device host keeps them.
    kwtest::writeHostFile(dir + "/" + name + "-instance.sock", "");
    // The user is still running, so cleaning must leave its segment, its lock and the socket
    // beside that lock alone.
    plat::cleanRuntimeFolders();
    EXPECT_EQ(segmentObjects(name), 1);
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + name + "-instance.lock"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + name + "-instance.sock"));

    endUser(user, true);  // a killed process cleans nothing
    EXPECT_EQ(segmentObjects(name), 1);
    // A file that belongs to no mutex or segment. It has to survive the cleaning, and the folder
    // has to stay because of it.
    kwtest::writeHostFile(dir + "/notes.txt", "not ours");
    plat::cleanRuntimeFolders();
    EXPECT_EQ(segmentObjects(name), 0);
    // Collects all that remains, so the comparison also catches leftovers not named here, such as
    // the users file.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"notes.txt"});
}

}  // namespace
