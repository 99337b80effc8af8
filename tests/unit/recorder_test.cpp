// tapShim loaded into the test process as the touch driver over a stand-in device driver
// (kwfaketouch): forwarding of the entry points, the filter callback, and macro recording
// into files, including starts and ends from other processes and a flush that keeps failing.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/device_root.h"
#include "driver/macro_file.h"
#include "driver/shared_state.h"
#include "plat/desktop.h"
#include "plat/messages.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/sync.h"
#include "plat/text.h"
#include "support/process.h"

using namespace tapshim;

namespace {

using EnableProc = plat::TouchBool (*)(plat::TouchPanelCallback);
using CapsProc = plat::TouchBool (*)(std::int32_t, void*);
using CursorProc = plat::TouchBool (*)(void*);
using PowerProc = void (*)(plat::TouchBool);
using StartProc = std::int32_t (*)(const char16_t*);
using EndProc = std::int32_t (*)(const char*);
using DeliverProc = plat::TouchBool (*)(std::uint32_t, std::int32_t, std::int32_t);
using CallsProc = int (*)(int);
using ArgProc = std::int64_t (*)(int);

struct Tap {
    plat::Module module = nullptr;
    EnableProc enable = nullptr;
    CapsProc getDeviceCaps = nullptr;
    CursorProc initializeCursor = nullptr;
    PowerProc powerHandler = nullptr;
    StartProc start = nullptr;
    EndProc end = nullptr;
};

Tap loadTapShim() {
    Tap tap;
    tap.module = plat::loadLibrary(plat::fromUtf8(kwtest::libPath("tapShim.so")));
    EXPECT_NE(tap.module, nullptr);
    if (tap.module == nullptr) return tap;
    auto get = [&](const char* name) { return plat::getProcAddress(tap.module, name); };
    tap.enable = reinterpret_cast<EnableProc>(get("TouchPanelEnable"));
    tap.getDeviceCaps = reinterpret_cast<CapsProc>(get("TouchPanelGetDeviceCaps"));
    tap.initializeCursor = reinterpret_cast<CursorProc>(get("TouchPanelInitializeCursor"));
    tap.powerHandler = reinterpret_cast<PowerProc>(get("TouchPanelPowerHandler"));
    tap.start = reinterpret_cast<StartProc>(get("startMacroRecording"));
    tap.end = reinterpret_cast<EndProc>(get("endMacroRecording"));
    return tap;
}

struct Fake {
    DeliverProc deliver = nullptr;
    CallsProc calls = nullptr;
    ArgProc lastArgument = nullptr;
};

// The fake is already loaded by tapShim; loading it again gives the same instance.
Fake loadFake() {
    plat::Module module = plat::loadLibrary(plat::fromUtf8(kwtest::libPath("libkwfaketouch.so")));
    EXPECT_NE(module, nullptr);
    Fake fake;
    fake.deliver = reinterpret_cast<DeliverProc>(plat::getProcAddress(module, "fakeTouchDeliver"));
    fake.calls = reinterpret_cast<CallsProc>(plat::getProcAddress(module, "fakeTouchCalls"));
    fake.lastArgument =
        reinterpret_cast<ArgProc>(plat::getProcAddress(module, "fakeTouchLastArgument"));
    return fake;
}

// The name as UTF-16 with its terminator, stored with the given type.
void setDriverName(const std::string& name, plat::RegType type = plat::RegType::sz) {
    plat::RegKey key;
    ASSERT_TRUE(plat::regCreateKey(plat::RegRoot::currentUser, u"Software\\quillWorx\\keyWarden",
                                   key));
    std::vector<std::uint8_t> bytes;
    for (char16_t c : plat::fromUtf8(name) + u'\0') {
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    ASSERT_TRUE(plat::regSetValue(key, u"DriverName", type, bytes.data(),
                                  static_cast<std::uint32_t>(bytes.size())));
    plat::regCloseKey(key);
}

struct Sample {
    std::uint32_t flags;
    std::int32_t x, y;
};
std::vector<Sample> g_received;
plat::TouchBool systemCallback(std::uint32_t flags, std::int32_t x, std::int32_t y) {
    g_received.push_back({flags, x, y});
    return 42;
}
int g_otherCalls = 0;
plat::TouchBool otherCallback(std::uint32_t, std::int32_t, std::int32_t) {
    ++g_otherCalls;
    return 43;
}

std::string logText(const kwtest::DeviceRoot& root) {
    return kwtest::readHostFile(root.path + "/tapShim.log");
}

bool hostFileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

const char16_t* kMacro = u"\\My Documents\\keyWarden\\newMacro.mac";

// The test process acting as the driver host: tapShim enabled over the fake driver. tapShim
// keeps its driver state for the life of the process, so each test needs a process of its
// own (ctest runs every test alone).
bool g_processUsed = false;

class Recorder : public ::testing::Test {
protected:
    void SetUp() override {
        if (g_processUsed) GTEST_SKIP() << "run one test per process (ctest does)";
        g_processUsed = true;
        root = kwtest::makeDeviceRoot();
        kwtest::makeFolders(root.path + "/My Documents/keyWarden");
        macroFile = root.path + "/My Documents/keyWarden/newMacro.mac";
    }
    void enable() {
        setDriverName(kwtest::libPath("libkwfaketouch.so"));
        tap = loadTapShim();
        ASSERT_NE(tap.enable, nullptr);
        ASSERT_EQ(tap.enable(systemCallback), 7);
        fake = loadFake();
        ASSERT_NE(fake.deliver, nullptr);
    }
    void TearDown() override { kwtest::removeDeviceRoot(root); }

    kwtest::DeviceRoot root;
    std::string macroFile;
    Tap tap;
    Fake fake;
};

TEST_F(Recorder, ForwardsEntryPointsOnlyAfterTheFirstEnable) {
    setDriverName(kwtest::libPath("libkwfaketouch.so"));
    tap = loadTapShim();
    ASSERT_NE(tap.getDeviceCaps, nullptr);
    EXPECT_EQ(tap.getDeviceCaps(3, nullptr), 0);  // nothing loaded yet

    ASSERT_EQ(tap.enable(systemCallback), 7);
    fake = loadFake();
    EXPECT_EQ(fake.calls(2), 0);
    EXPECT_EQ(tap.getDeviceCaps(3, nullptr), 1);
    EXPECT_EQ(fake.lastArgument(2), 3);
    tap.powerHandler(1);
    EXPECT_EQ(fake.calls(8), 1);
    EXPECT_EQ(fake.lastArgument(8), 1);
    // The device driver lacks this one.
    EXPECT_EQ(tap.initializeCursor(nullptr), 0);

    // A second enable with another callback: samples reach the newer one, and the driver is
    // enabled again with the filter.
    ASSERT_EQ(tap.enable(otherCallback), 7);
    EXPECT_EQ(fake.calls(0), 2);
    EXPECT_EQ(fake.deliver(3, 1, 2), 43);
    EXPECT_EQ(g_otherCalls, 1);
    EXPECT_TRUE(g_received.empty());
}

TEST_F(Recorder, DriverNameIsReadWhateverItsType) {
    setDriverName(kwtest::libPath("libkwfaketouch.so"), plat::RegType::binary);
    tap = loadTapShim();
    ASSERT_NE(tap.enable, nullptr);
    EXPECT_EQ(tap.enable(systemCallback), 7);
}

// Without a touch driver below, enabling still succeeds (playback needs none) and says once
// in the log that nothing records; the settings program can ask whether a driver is there.
TEST_F(Recorder, WithoutDriverNameEnableServesPlaybackAndNeverLooksAgain) {
    tap = loadTapShim();
    auto hasTouchDriver = reinterpret_cast<std::int32_t (*)()>(
        plat::getProcAddress(tap.module, "hasTouchDriver"));
    ASSERT_NE(hasTouchDriver, nullptr);
    EXPECT_EQ(hasTouchDriver(), 0);
    EXPECT_EQ(tap.enable(systemCallback), 1);
    EXPECT_NE(logText(root).find("no touch driver below"), std::string::npos) << logText(root);
    plat::RegKey key;
    EXPECT_TRUE(plat::regOpenKey(plat::RegRoot::currentUser, u"Software\\quillWorx\\keyWarden",
                                 key));
    plat::regCloseKey(key);
    setDriverName(kwtest::libPath("libkwfaketouch.so"));
    EXPECT_EQ(hasTouchDriver(), 1);
    EXPECT_EQ(tap.enable(systemCallback), 1);
    EXPECT_EQ(tap.getDeviceCaps(0, nullptr), 0) << "the driver named later is never loaded";
    setDriverName("no-such-driver.dll");
    EXPECT_EQ(hasTouchDriver(), 0);
}

TEST_F(Recorder, SamplesPassUnchangedAndOnlyValidOnesAreRecorded) {
    enable();
    const Sample feed[] = {{3, 400, 800}, {0x0A, -5, 7}, {1, 404, 808}, {0x13, 0, 0}};
    ASSERT_EQ(tap.start(kMacro), 1);
    for (const Sample& s : feed) {
        EXPECT_EQ(fake.deliver(s.flags, s.x, s.y), 42);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    ASSERT_EQ(g_received.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(g_received[i].flags, feed[i].flags);
        EXPECT_EQ(g_received[i].x, feed[i].x);
        EXPECT_EQ(g_received[i].y, feed[i].y);
    }
    ASSERT_EQ(tap.end("Notes"), 1);

    std::string bytes = kwtest::readHostFile(macroFile);
    std::string trailer = makeTrailer("Notes", plat::getSystemMetrics(plat::SM_CXSCREEN),
                                      plat::getSystemMetrics(plat::SM_CYSCREEN));
    ASSERT_EQ(bytes.size(), 3 * 16 + trailer.size());
    EXPECT_EQ(bytes.substr(48), trailer);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const Sample valid[] = {feed[0], feed[2], feed[3]};
    for (std::size_t i = 0; i < 3; ++i) {
        MacroSample r = decodeSample(data + 16 * i);
        EXPECT_EQ(r.flags, valid[i].flags);
        EXPECT_EQ(r.x, valid[i].x);
        EXPECT_EQ(r.y, valid[i].y);
    }
    // Two sample intervals (the invalid sample in between is not a record of its own).
    MacroSample second = decodeSample(data + 16);
    EXPECT_GE(second.delayMs, 100u);
    EXPECT_LT(second.delayMs, 2000u);
    EXPECT_NE(logText(root).find("startMacroRecording\r\n"), std::string::npos);
    EXPECT_NE(logText(root).find("endMacroRecording\r\n"), std::string::npos);
}

TEST_F(Recorder, EndingWithNullOrEmptyNameOrWithoutSamples) {
    enable();
    ASSERT_EQ(tap.start(kMacro), 1);
    fake.deliver(3, 1, 1);
    fake.deliver(1, 1, 1);
    ASSERT_EQ(tap.end(nullptr), 1);
    EXPECT_EQ(kwtest::readHostFile(macroFile).size(), 32u);

    ASSERT_EQ(tap.start(kMacro), 1);
    fake.deliver(1, 1, 1);
    ASSERT_EQ(tap.end(""), 1);
    std::string bytes = kwtest::readHostFile(macroFile);
    EXPECT_EQ(bytes.substr(16), makeTrailer("", plat::getSystemMetrics(plat::SM_CXSCREEN),
                                            plat::getSystemMetrics(plat::SM_CYSCREEN)));

    ASSERT_EQ(tap.start(kMacro), 1);
    fake.deliver(0x02, 1, 1);  // not valid: not a sample of the macro
    EXPECT_EQ(tap.end("Notes"), 0);
    EXPECT_FALSE(hostFileExists(macroFile));

    // Nothing running: FALSE, and no log line.
    std::string before = logText(root);
    EXPECT_EQ(tap.end("Notes"), 0);
    EXPECT_EQ(logText(root), before);

    EXPECT_EQ(tap.start(nullptr), 0);
    EXPECT_EQ(tap.start(u""), 0);
}

TEST_F(Recorder, FlushesExactly1247RecordsBeforeTheNextSample) {
    enable();
    ASSERT_EQ(tap.start(kMacro), 1);
    for (int i = 0; i < 1247; ++i) fake.deliver(1, i, i);
    EXPECT_FALSE(hostFileExists(macroFile));
    fake.deliver(1, 5000, 6000);
    EXPECT_EQ(kwtest::readHostFile(macroFile).size(), 19952u);
    ASSERT_EQ(tap.end(nullptr), 1);
    std::string bytes = kwtest::readHostFile(macroFile);
    ASSERT_EQ(bytes.size(), 19952u + 16u);
    MacroSample last = decodeSample(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 19952);
    EXPECT_EQ(last.x, 5000);
    EXPECT_EQ(last.y, 6000);
}

TEST_F(Recorder, FailingFlushesNeverWritePastTheBuffer) {
    enable();
    // The folder does not exist, so every open of the file fails.
    ASSERT_EQ(tap.start(u"\\No Such Folder\\m.mac"), 1);
    for (int i = 0; i < 1400; ++i) fake.deliver(1, i, i);
    auto* state = static_cast<MacroSharedState*>(
        plat::openSharedSegment(u"tapShim_SH_SEG", sizeof(MacroSharedState)));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->bufferedBytes, kSampleBufferSize);
    EXPECT_EQ(decodeSample(state->sampleBuffer + kSampleBufferSize - 16).x, 1249);
    EXPECT_EQ(tap.end(nullptr), 0);  // the file cannot be opened at the end either
}

TEST_F(Recorder, SecondStartSwitchesToTheNewFileAndLongPathsAreCut) {
    enable();
    ASSERT_EQ(tap.start(u"\\My Documents\\keyWarden\\a.mac"), 1);
    fake.deliver(1, 1, 1);
    ASSERT_EQ(tap.start(kMacro), 1);
    fake.deliver(1, 2, 2);
    ASSERT_EQ(tap.end(nullptr), 1);
    EXPECT_FALSE(hostFileExists(root.path + "/My Documents/keyWarden/a.mac"));
    EXPECT_EQ(kwtest::readHostFile(macroFile).size(), 16u);

    std::u16string longPath = u"\\" + std::u16string(299, u'p');
    ASSERT_EQ(tap.start(longPath.c_str()), 1);
    auto* state = static_cast<MacroSharedState*>(
        plat::openSharedSegment(u"tapShim_SH_SEG", sizeof(MacroSharedState)));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(loadPath(state->macroPath), longPath.substr(0, 259));
    EXPECT_EQ(state->macroPath[259], u'\0');
    tap.end(nullptr);
}

// A process of its own that loads tapShim by name, as the settings program does, and starts
// or ends a recording when told through a pipe. Forked before the test process touches the
// platform, so it shares nothing with it but the device root.
struct Peer {
    pid_t pid = -1;
    int command = -1;
    int reply = -1;
};

Peer forkPeer() {
    int down[2], up[2];
    EXPECT_EQ(pipe(down), 0);
    EXPECT_EQ(pipe(up), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(down[1]);
        close(up[0]);
        Tap tap;
        char c = 0;
        while (read(down[0], &c, 1) == 1 && c != 'q') {
            if (tap.module == nullptr) tap = loadTapShim();
            char result = c == 's' ? static_cast<char>('0' + tap.start(kMacro))
                                   : static_cast<char>('0' + tap.end("Notes"));
            if (write(up[1], &result, 1) != 1) break;
        }
        _exit(0);
    }
    close(down[0]);
    close(up[1]);
    return Peer{pid, down[1], up[0]};
}

char ask(const Peer& peer, char command) {
    EXPECT_EQ(write(peer.command, &command, 1), 1);
    char result = 0;
    EXPECT_EQ(read(peer.reply, &result, 1), 1);
    return result;
}

void finish(Peer& peer) {
    char quit = 'q';
    EXPECT_EQ(write(peer.command, &quit, 1), 1);
    int status = 0;
    waitpid(peer.pid, &status, 0);
    close(peer.command);
    close(peer.reply);
}

TEST_F(Recorder, StartedInOneProcessAndEndedInAnother) {
    Peer starter = forkPeer();
    Peer ender = forkPeer();
    enable();
    EXPECT_EQ(ask(starter, 's'), '1');
    finish(starter);  // the recording outlives the process that started it
    fake.deliver(3, 10, 20);
    fake.deliver(1, 10, 20);
    EXPECT_EQ(ask(ender, 'e'), '1');
    finish(ender);
    std::string bytes = kwtest::readHostFile(macroFile);
    ASSERT_GE(bytes.size(), 33u);
    EXPECT_EQ(bytes[32], '\xA7');
    EXPECT_EQ(bytes.substr(33, 6), "Notes\xA7");
}

}  // namespace
