// Named mutexes and shared data segments between processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "plat/paths.h"
#include "plat/sync.h"
#include "support/device_root.h"

namespace {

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
    pid_t pid = fork();
    if (pid == 0) _exit(body() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(NamedObjects, MutexTellsASecondInstance) {
    bool exists = true;
    plat::Mutex first = plat::createMutex(u"keyRouter", exists);
    ASSERT_TRUE(plat::isValid(first));
    EXPECT_FALSE(exists);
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
    plat::closeMutex(first);
    EXPECT_FALSE(inOtherProcess(secondSeesIt));

    struct stat st;
    ASSERT_EQ(stat((plat::runtimeDir() + "/keyRouter.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Odd characters stay inside the runtime folder.
    plat::Mutex odd = plat::createMutex(u"../../evil/name", exists);
    EXPECT_TRUE(plat::isValid(odd));
    plat::closeMutex(odd);
    EXPECT_FALSE(std::filesystem::exists(root.path + "/evil"));
}

TEST_F(NamedObjects, SegmentIsSharedAndStartsZeroed) {
    auto* mine = static_cast<std::uint8_t*>(plat::openSharedSegment(u"tapShimShared", 4096));
    ASSERT_NE(mine, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(mine[i], 0) << i;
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
    for (int run = 0; run < 2; ++run) {
        EXPECT_TRUE(inOtherProcess([] {
            auto* seg = static_cast<std::uint8_t*>(plat::openSharedSegment(u"state", 64));
            if (!seg || seg[0] != 0) return false;  // no state from the previous program
            seg[0] = 1;
            return true;
        })) << run;
    }
}

}  // namespace
