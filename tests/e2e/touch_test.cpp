// Touch input end to end: simtouch fed by touchfeed, and the device host turning the samples
// into real pointer input that a probe window on Xvfb receives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "plat/paths.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "plat/touch.h"
#include "support/device_root.h"
#include "support/process.h"
#include "support/xserver.h"

// Two levels of the touch path are exercised here. The SimtouchFeed tests load simtouch into the
// test process with record as its callback, run touchfeed as a child through feed, and examine
// what takeReceived hands back. The TouchHost tests leave the driver to devhost, which finds it
// through the registry, and judge the result by the lines kwprobe prints. Each test makes its own
// device root before loading or starting anything and removes it last. The recorded samples are
// globals, so SimtouchFeed empties them before each test.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string simtouchSocket() { return plat::runtimeDir() + "/simtouch.sock"; }

struct FeedResult {
    // Stays -1 when touchfeed could not be started, which differs from the codes 0, 1 and 2 the
    // tests expect of it.
    int exitCode = -1;
    std::string errors;  // touchfeed's stderr
};

// Runs touchfeed with the given text on its standard input.
FeedResult feed(const kwtest::DeviceRoot& root, const std::string& input,
                const std::vector<std::string>& args = {}) {
    // Both files have fixed names under the root, so calls for the same root must run one after
    // another.
    const std::string inFile = root.path + "/feed.in";
    const std::string errFile = root.path + "/feed.err";
    kwtest::writeHostFile(inFile, input);
    const std::string program = kwtest::binPath("touchfeed");
    // The array only borrows the characters of program and args, which both outlive the spawn. The
    // casts are needed because posix_spawn takes non-const pointers; it does not change the
    // strings.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inFile.c_str(), O_RDONLY, 0);
    // O_TRUNC drops the messages of an earlier call, so errors holds the text of this run alone.
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    FeedResult result;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        kwtest::Child child;
        child.pid = pid;
        result.exitCode = kwtest::waitExit(child, 20000);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.errors = kwtest::readHostFile(errFile);
    return result;
}

// ---- simtouch and touchfeed, with simtouch loaded in this process ----

struct Received {
    std::uint32_t flags;
    std::int32_t x, y;
    Clock::time_point at;
};
// Guards received. The test thread is blocked in feed while samples arrive, so record runs on
// another thread.
std::mutex receivedMutex;
std::vector<Received> received;
std::atomic<int> callbackDelayMs{0};  // a slow consumer, for the timing test

// The callback given to the drivers. It stamps the time on entry, before any delay, so a slow
// delivery shows only in the times of later samples.
plat::TouchBool record(std::uint32_t flags, std::int32_t x, std::int32_t y) {
    {
        std::lock_guard lock(receivedMutex);
        received.push_back({flags, x, y, Clock::now()});
    }
    // Slept after the lock is released, so a slow consumer does not hold up takeReceived.
    if (int delay = callbackDelayMs.load()) usleep(delay * 1000);
    return 1;
}

// Swaps in an empty list under the lock: each sample is returned once, and the next call sees only
// what came later.
std::vector<Received> takeReceived() {
    std::lock_guard lock(receivedMutex);
    return std::exchange(received, {});
}

class SimtouchFeed : public ::testing::Test {
protected:
    void SetUp() override {
        root = kwtest::makeDeviceRoot();
        module = plat::loadLibrary(plat::fromUtf8(kwtest::libPath("libsimtouch.so")));
        ASSERT_NE(module, nullptr);
        enable = reinterpret_cast<plat::TouchPanelEnableProc>(
            plat::getProcAddress(module, "TouchPanelEnable"));
        disable = reinterpret_cast<plat::TouchPanelDisableProc>(
            plat::getProcAddress(module, "TouchPanelDisable"));
        ASSERT_TRUE(enable && disable);
        ASSERT_TRUE(enable(&record));
        // Drops whatever an earlier test left in the global list.
        takeReceived();
    }
    void TearDown() override {
        // Null when SetUp stopped before the lookup, since TearDown runs after a failed assertion
        // there too.
        if (disable) disable();
        kwtest::removeDeviceRoot(root);
    }
    kwtest::DeviceRoot root;
    plat::Module module = nullptr;
    plat::TouchPanelEnableProc enable = nullptr;
    plat::TouchPanelDisableProc disable = nullptr;
};

TEST_F(SimtouchFeed, DeliversEverySampleInOrderBeforeTouchfeedReturns) {
    // The comment and the blank line yield no sample, so five lines give three. Numbers may be
    // hexadecimal or negative: 0x10 arrives as 16.
    auto r = feed(root, "# a tap\n3 400 800\n\n0xF -4 0x10 0\n1 400 800\n");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.errors, "");
    auto got = takeReceived();  // all there already: touchfeed waited for "done"
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].flags, 3u);
    EXPECT_EQ(got[0].x, 400);
    EXPECT_EQ(got[0].y, 800);
    EXPECT_EQ(got[1].flags, 0xFu);
    EXPECT_EQ(got[1].x, -4);
    EXPECT_EQ(got[1].y, 16);
    EXPECT_EQ(got[2].flags, 1u);
}

TEST_F(SimtouchFeed, PausesAreWaitedBeforeEachSample) {
    auto start = Clock::now();
    // The fourth number is the pause in milliseconds before its own sample, and a missing one
    // means none. Even the first sample waits: 200 ms, counted here from before touchfeed was
    // started.
    ASSERT_EQ(feed(root, "3 0 0 200\n3 0 0\n1 0 0 300\n").exitCode, 0);
    auto got = takeReceived();
    ASSERT_EQ(got.size(), 3u);
    using std::chrono::milliseconds;
    EXPECT_GE(got[0].at - start, milliseconds(200));
    EXPECT_GE(got[2].at - got[1].at, milliseconds(300));
}

TEST_F(SimtouchFeed, PausesCountFromTheDueTimeSoDelaysDoNotAddUp) {
    // Each delivery takes 60 ms, as long as each pause: counted from the previous due time
    // the 20 samples span about 19 * 60 ms; counted from each delivery, twice that.
    callbackDelayMs = 60;
    std::string input;
    for (int i = 0; i < 20; ++i) input += "3 0 0 60\n";
    auto r = feed(root, input);
    // Reset before the assertions, because a failing ASSERT returns at once and would leave later
    // tests with the delay.
    callbackDelayMs = 0;
    ASSERT_EQ(r.exitCode, 0);
    auto got = takeReceived();
    ASSERT_EQ(got.size(), 20u);
    using std::chrono::milliseconds;
    EXPECT_GE(got[19].at - got[0].at, milliseconds(19 * 60));
    // The limit is 1140 + 570 = 1710 ms, midway between the 1140 ms of the due-time schedule and
    // the 2280 ms of pauses that add up.
    EXPECT_LT(got[19].at - got[0].at, milliseconds(19 * 60 + 19 * 60 / 2));
}

TEST_F(SimtouchFeed, MalformedInputSendsNothingAndNamesTheLine) {
    // The first line is valid, yet nothing may arrive: the whole input has to be checked before
    // any sample is sent.
    auto r = feed(root, "3 400 800\n3 400 eight\n1 400 800\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.errors.find("line 2"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("3 400 eight"), std::string::npos) << r.errors;
    EXPECT_TRUE(takeReceived().empty());
    EXPECT_EQ(feed(root, "", {"--bogus"}).exitCode, 2);
}

TEST_F(SimtouchFeed, NoSimtouchListeningAfterDisable) {
    disable();
    auto r = feed(root, "3 400 800\n");
    // 1 means nobody was listening; bad input or an unknown option gives 2.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errors.find("no simtouch"), std::string::npos) << r.errors;
    ASSERT_TRUE(enable(&record));  // enabling again serves again
    EXPECT_EQ(feed(root, "3 400 800\n").exitCode, 0);
    EXPECT_EQ(takeReceived().size(), 1u);
}

// A client other than touchfeed: malformed lines are answered and skipped, never fatal,
// and a line longer than any sample does not stop the lines after it.
TEST_F(SimtouchFeed, ServerAnswersBadLinesAndCountsWhatItDelivered) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying one byte less than the size keeps the terminating null of the zeroed address.
    std::strncpy(addr.sun_path, simtouchSocket().c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Five lines: samples at 1 and 4, nonsense at 2, the overlong one at 3, and at 5 an incomplete
    // sample without a newline. Two are delivered, hence "done 2".
    std::string lines = "3 1 2\nnonsense\n" + std::string(100000, '7') + "\n1 3 4\n5 6";
    ASSERT_EQ(send(fd, lines.data(), lines.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(lines.size()));
    // Closes only the sending side. The server sees the end of input and can judge the
    // unterminated last line, while its replies can still be read.
    shutdown(fd, SHUT_WR);
    std::string replies;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) replies.append(buffer, n);
    close(fd);
    // rfind with position 0 tests for a prefix: the replies must begin with these errors, in line
    // order.
    EXPECT_EQ(replies.rfind("error 2 nonsense\nerror 3 7777", 0), 0u) << replies.substr(0, 80);
    EXPECT_NE(replies.find("\nerror 5 5 6\ndone 2\n"), std::string::npos);
    EXPECT_LT(replies.size(), 400u);  // the long line is not echoed whole
    auto got = takeReceived();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].x, 3);
}

TEST(Touchfeed, HelpAndVersion) {
    auto root = kwtest::makeDeviceRoot();
    // No driver is enabled in this test, so both options must succeed without a listener.
    EXPECT_EQ(feed(root, "", {"--help"}).exitCode, 0);
    EXPECT_EQ(feed(root, "", {"--version"}).exitCode, 0);
    kwtest::removeDeviceRoot(root);
}

// evdevtouch cannot be given a touchscreen here; its refusals can be checked.
TEST(EvdevtouchDriver, RefusesToEnableWithoutAUsableTouchscreen) {
    auto root = kwtest::makeDeviceRoot();
    auto module = plat::loadLibrary(plat::fromUtf8(kwtest::libPath("libevdevtouch.so")));
    ASSERT_NE(module, nullptr);
    auto enable = reinterpret_cast<plat::TouchPanelEnableProc>(
        plat::getProcAddress(module, "TouchPanelEnable"));
    ASSERT_NE(enable, nullptr);
    EXPECT_FALSE(enable(&record));  // no EvdevDevice value

    // A file that exists but is no input device, beside a path that does not exist: two different
    // reasons to refuse.
    const std::string plainFile = root.path + "/not-a-device";
    kwtest::writeHostFile(plainFile, std::string(100, 'x'));
    for (const std::string& path : {std::string("/nonexistent/event9"), plainFile}) {
        SCOPED_TRACE(path);
        plat::RegKey key;
        ASSERT_TRUE(plat::regCreateKey(plat::RegRoot::localMachine,
                                       u"HARDWARE\\DEVICEMAP\\TOUCH", key));
        ASSERT_TRUE(plat::regSetString(key, u"EvdevDevice", plat::fromUtf8(path)));
        plat::regCloseKey(key);
        EXPECT_FALSE(enable(&record));
    }
    kwtest::removeDeviceRoot(root);
}

// ---- the device host's touch driver host on a real X server ----

class TouchHost : public ::testing::Test {
protected:
    void SetUp() override {
        kwtest::sharedXServer();
        root = kwtest::makeDeviceRoot();
        plat::RegKey key;
        // The driver name must be in the registry before devhost starts, as devhost takes its
        // touch driver from there.
        ASSERT_TRUE(plat::regCreateKey(plat::RegRoot::localMachine, u"HARDWARE\\DEVICEMAP\\TOUCH",
                                       key));
        ASSERT_TRUE(plat::regSetString(key, u"DriverName",
                                       plat::fromUtf8(kwtest::libPath("libsimtouch.so"))));
        plat::regCloseKey(key);

        devhost = kwtest::spawn(kwtest::binPath("devhost"), {});
        // The socket file is the sign that the driver is enabled; feeding earlier could find no
        // listener.
        ASSERT_TRUE(kwtest::waitFor([&] { return access(simtouchSocket().c_str(), F_OK) == 0; },
                                    10000))
            << "devhost did not enable simtouch";
        probe = kwtest::spawn(kwtest::binPath("kwprobe"), {}, true);
        // Waits until the probe is ready, so that no pointer event comes before there is a window
        // to receive it.
        ASSERT_NE(kwtest::readLineContaining(probe, "ready", 10000), "");
    }
    void TearDown() override {
        kwtest::stop(probe);
        kwtest::stop(devhost);
        kwtest::removeDeviceRoot(root);
    }
    kwtest::DeviceRoot root;
    kwtest::Child devhost, probe;
};

// Reads the probe's time in microseconds: "button press 1 100 200 t=123" gives 123, and a line
// without "t=" gives -1.
long long probeTime(const std::string& line) {
    auto at = line.find("t=");
    return at == std::string::npos ? -1 : std::stoll(line.substr(at + 2));
}

TEST_F(TouchHost, ValidDownPressesAndUpReleasesAtTheQuarterPixelPosition) {
    // Samples count quarter pixels: 400 / 4 = 100 and 800 / 4 = 200. Flags 3 are valid and down, 1
    // is valid and up.
    ASSERT_EQ(feed(root, "3 400 800\n1 400 800\n").exitCode, 0);
    EXPECT_NE(kwtest::readLineContaining(probe, "motion 100 200", 5000), "");
    std::string press = kwtest::readLineContaining(probe, "button press", 5000);
    EXPECT_NE(press.find("button press 1 100 200"), std::string::npos) << press;
    std::string release = kwtest::readLineContaining(probe, "button release", 5000);
    EXPECT_NE(release.find("button release 1 100 200"), std::string::npos) << release;
}

TEST_F(TouchHost, DragMovesWhileDownAndPausesAreHonoured) {
    // 0xB has the valid and down bits set, 9 only the valid one of the two, so the last sample
    // releases at 480 / 4 = 120, 880 / 4 = 220.
    ASSERT_EQ(feed(root, "3 400 800\n0xB 480 880 100\n9 480 880 600\n").exitCode, 0);
    // Matches any button line, not just a press, so a stray release or second press would fail the
    // test.
    std::string press = kwtest::readLineContaining(probe, "button", 5000);
    EXPECT_NE(press.find("button press 1 100 200"), std::string::npos) << press;
    // The second down sample drags the pointer; the release comes where the drag ended.
    std::string release = kwtest::readLineContaining(probe, "button", 5000);
    EXPECT_NE(release.find("button release 1 120 220"), std::string::npos) << release;
    // The schedule puts 100 + 600 = 700 ms between press and release; asking for 600 ms leaves
    // room for a press delivered late.
    EXPECT_GE(probeTime(release) - probeTime(press), 600000);
}

TEST_F(TouchHost, SamplesWithoutTheValidFlagPressNothing) {
    // 2, 0x12 and 0 all lack the lowest bit, the valid one, though the first two have the down bit
    // set.
    ASSERT_EQ(feed(root, "2 400 800\n0x12 400 800 50\n0 400 800 50\n").exitCode, 0);
    // A valid tap elsewhere afterwards: the first button event the probe sees must be it.
    ASSERT_EQ(feed(root, "3 80 80\n1 80 80\n").exitCode, 0);
    std::string first = kwtest::readLineContaining(probe, "button", 5000);
    EXPECT_NE(first.find("button press 1 20 20"), std::string::npos) << first;
}

}  // namespace
