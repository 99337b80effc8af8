// tapShim end to end on a private X server: the device host loads tapShim as its touch driver,
// tapShim loads simtouch by "DriverName", and touchfeed's samples reach a probe window as
// pointer events. Recordings are started and ended through the shared library's macro control,
// and macros are played with macroplay into the probe.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/macro_file.h"
#include "plat/desktop.h"
#include "support/touch.h"
#include "plat/registry.h"
#include "shared/macro_control.h"
#include "shared/settings.h"
#include "support/device_root.h"
#include "support/process.h"
#include "support/xserver.h"

using namespace tapshim;

namespace {

struct ProbeEvent {
    std::string kind;  // "press", "release", "motion"
    int x = 0, y = 0;
    long long t = 0;   // microseconds
};

// "button press 1 100 200 t=123" / "motion 100 200 t=123"
ProbeEvent parseProbeLine(const std::string& line) {
    ProbeEvent e;
    char what[16] = {};
    unsigned button = 0;
    if (std::sscanf(line.c_str(), "button %15s %u %d %d t=%lld", what, &button, &e.x, &e.y,
                    &e.t) == 5) {
        e.kind = what;
    } else if (std::sscanf(line.c_str(), "motion %d %d t=%lld", &e.x, &e.y, &e.t) == 3) {
        e.kind = "motion";
    }
    return e;
}

std::string macroBytes(std::initializer_list<MacroSample> samples) {
    std::string out;
    for (const MacroSample& s : samples) {
        auto r = encodeSample(s);
        out.append(r.begin(), r.end());
    }
    return out;
}

void setString(plat::RegRoot root, const char16_t* key, const char16_t* name,
               const char16_t* value) {
    plat::RegKey k;
    ASSERT_TRUE(plat::regCreateKey(root, key, k));
    ASSERT_TRUE(plat::regSetString(k, name, value));
    plat::regCloseKey(k);
}

class TapShim : public ::testing::Test {
protected:
    void SetUp() override {
        kwtest::sharedXServer();
        root = kwtest::makeDeviceRoot();
        dataFolder = root.path + "/My Documents/keyWarden";
        kwtest::makeFolders(dataFolder);
        setString(plat::RegRoot::localMachine, u"HARDWARE\\DEVICEMAP\\TOUCH", u"DriverName",
                  u"tapShim.dll");
        setString(plat::RegRoot::currentUser, u"Software\\quillWorx\\keyWarden", u"DriverName",
                  u"simtouch.dll");
        hostLog = root.path + "/devhost.err";
        devhost = kwtest::spawn("/bin/sh", {"-c", "exec '" + kwtest::binPath("devhost") +
                                                      "' -v 2>'" + hostLog + "'"});
        // The touch path is up once simtouch accepts samples; a sample without the valid bit
        // moves nothing.
        ASSERT_TRUE(kwtest::waitFor([&] { return feed("0 0 0\n") == 0; }, 15000))
            << "simtouch never listened";
        // The playback thread fetches its event once the host serves requests.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        probe = startProbe({});
    }
    void TearDown() override {
        for (kwtest::Child& c : extraProbes) kwtest::stop(c);
        kwtest::stop(probe);
        kwtest::stop(devhost);
        kwtest::removeDeviceRoot(root);
    }

    kwtest::Child startProbe(const std::vector<std::string>& args) {
        kwtest::Child p = kwtest::spawn(kwtest::binPath("kwprobe"), args, true);
        std::string ready = kwtest::readLineContaining(p, "ready", 5000);
        EXPECT_FALSE(ready.empty()) << "probe did not start";
        lastProbeWindow = ready.empty() ? 0 : std::stoul(ready.substr(6));
        return p;
    }

    // Feeds sample lines through touchfeed; its exit code.
    int feed(const std::string& lines) { return kwtest::feedTouch(root.path, lines); }

    ProbeEvent next(kwtest::Child& p, const std::string& kind, int timeoutMs = 5000) {
        for (;;) {
            std::string line = kwtest::readLineContaining(p, kind, timeoutMs);
            if (line.empty()) return {};
            ProbeEvent e = parseProbeLine(line);
            if (!e.kind.empty()) return e;
        }
    }

    void writeMacro(const std::string& name, const std::string& bytes) {
        kwtest::writeHostFile(dataFolder + "/" + name, bytes);
    }

    int macroplay(const std::vector<std::string>& args) {
        kwtest::Child c = kwtest::spawn(kwtest::binPath("macroplay"), args);
        return kwtest::waitExit(c, 10000);
    }

    std::string tapLog() {
        std::ifstream in(root.path + "/tapShim.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    kwtest::DeviceRoot root;
    std::string dataFolder;
    std::string hostLog;
    kwtest::Child devhost;
    kwtest::Child probe;
    std::vector<kwtest::Child> extraProbes;
    unsigned long lastProbeWindow = 0;
};

TEST_F(TapShim, SamplesPassUnchangedWhileRecordingAndValidOnesAreRecorded) {
    ASSERT_EQ(feed("3 400 800\n1 400 800\n"), 0);
    ProbeEvent press = next(probe, "button press");
    EXPECT_EQ(press.x, 100);
    EXPECT_EQ(press.y, 200);
    EXPECT_EQ(next(probe, "button release").kind, "release");

    kw::resolveFolders();
    ASSERT_TRUE(kw::beginMacroRecording());
    ASSERT_EQ(feed("3 480 880\n0x02 4 4\n1 480 880 150\n"), 0);
    press = next(probe, "button press");
    EXPECT_EQ(press.x, 120);
    EXPECT_EQ(press.y, 220);
    ProbeEvent release = next(probe, "button release");
    EXPECT_EQ(release.kind, "release");
    EXPECT_EQ(release.x, 120);
    ASSERT_TRUE(kw::finishMacroRecording("Notes"));

    // The sample without the valid bit went on without a press and into no record (the
    // device host logs no samples: they may be what the user types).
    std::string bytes = kwtest::readHostFile(dataFolder + "/newMacro.mac");
    std::string trailer = makeTrailer("Notes", 240, 320);
    ASSERT_EQ(bytes.size(), 2 * 16 + trailer.size());
    EXPECT_EQ(bytes.substr(32), trailer);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    MacroSample first = decodeSample(data);
    MacroSample second = decodeSample(data + 16);
    EXPECT_EQ(first.flags, 3u);
    EXPECT_EQ(first.x, 480);
    EXPECT_EQ(first.y, 880);
    EXPECT_EQ(second.flags, 1u);
    EXPECT_GE(second.delayMs, 140u);
    EXPECT_LT(second.delayMs, 3000u);
}

TEST_F(TapShim, PlaybackKeepsTheRecordedPausesAndSkipsTheFirst) {
    // The first record's pause belongs to an earlier recording and is never waited.
    writeMacro("t3.mac", macroBytes({{3, 400, 800, 4000}, {3, 480, 880, 100}, {1, 480, 880, 200}}));
    auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(macroplay({"\\My Documents\\keyWarden\\t3.mac"}), 0);
    ProbeEvent press = next(probe, "button press");
    auto pressed = std::chrono::steady_clock::now();
    ASSERT_EQ(press.kind, "press");
    EXPECT_EQ(press.x, 100);
    EXPECT_LT(pressed - asked, std::chrono::milliseconds(3000));
    ProbeEvent moved = next(probe, "motion 120 220");
    ProbeEvent release = next(probe, "button release");
    ASSERT_EQ(release.kind, "release");
    // Pauses run from each record's due time, so a late delivery shortens the next gap;
    // the times since the first record show the schedule (margins for a loaded machine).
    double toMove = (moved.t - press.t) / 1000.0;
    double toRelease = (release.t - press.t) / 1000.0;
    EXPECT_GE(toMove, 60);
    EXPECT_LT(toMove, 700);
    EXPECT_GE(toRelease, 260);
    EXPECT_LT(toRelease, 1200);
    std::string log = tapLog();
    EXPECT_NE(log.find("playbackMacro\r\n"), std::string::npos);
    EXPECT_NE(log.find("macro: elements:3, x:400, y:800\r\n"), std::string::npos);
}

TEST_F(TapShim, FortyByteFileWithoutTrailerPlaysTwoRecords) {
    writeMacro("m40.mac", macroBytes({{3, 200, 200, 0}, {1, 200, 200, 50}}) + "12345678");
    ASSERT_EQ(macroplay({"\\My Documents\\keyWarden\\m40.mac"}), 0);
    EXPECT_EQ(next(probe, "button press").x, 50);
    EXPECT_EQ(next(probe, "button release").kind, "release");
    ASSERT_TRUE(kwtest::waitFor(
        [&] { return tapLog().find("macro: elements:2, x:200, y:200") != std::string::npos; },
        3000));
}

TEST_F(TapShim, MacroplayWithoutArgumentPlaysNothing) {
    EXPECT_EQ(macroplay({}), 0);
    EXPECT_EQ(macroplay({"\\My Documents\\keyWarden\\missing.mac"}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // Only the second call was a request: the empty command line is refused.
    std::string log = tapLog();
    std::size_t first = log.find("playbackMacro\r\n");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(first, log.rfind("playbackMacro\r\n"));
    EXPECT_EQ(log.find("macro:"), std::string::npos);
}

// The xmessage box the device host shows, found among the host's children by id.
pid_t findMessageBox(pid_t parent) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = kwtest::readHostFile(entry.path().string() + "/stat");
        std::size_t close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(xmessage)") == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
            ppid == parent)
            return static_cast<pid_t>(std::stoi(pid));
    }
    return -1;
}

TEST_F(TapShim, MacroOfTheOtherOrientationIsRefusedWithAMessageBox) {
    // Recorded on a 320x240 screen; this one is 240x320.
    writeMacro("side.mac", macroBytes({{3, 100, 100, 0}, {1, 100, 100, 10}}) +
                               makeTrailer("", 320, 240));
    ASSERT_EQ(macroplay({"\\My Documents\\keyWarden\\side.mac"}), 0);
    pid_t box = -1;
    ASSERT_TRUE(kwtest::waitFor([&] { return (box = findMessageBox(devhost.pid)) > 0; }, 5000));
    EXPECT_NE(tapLog().find("320,240\r\n"), std::string::npos);
    EXPECT_NE(tapLog().find("Error: macro recorded in different screen orientation!\r\n"),
              std::string::npos);
    std::string cmdline = kwtest::readHostFile("/proc/" + std::to_string(box) + "/cmdline");
    EXPECT_NE(cmdline.find(std::string("-title\0keyWarden", 16)), std::string::npos);
    kill(box, SIGTERM);

    // Nothing of it was played, and the thread serves the next request.
    writeMacro("up.mac", macroBytes({{3, 40, 40, 0}, {1, 40, 40, 10}}) + makeTrailer("", 240, 320));
    ASSERT_EQ(macroplay({"\\My Documents\\keyWarden\\up.mac"}), 0);
    ProbeEvent press = next(probe, "button press");
    EXPECT_EQ(press.x, 10);
    EXPECT_EQ(tapLog().find("macro: elements:2, x:100"), std::string::npos);
}

TEST_F(TapShim, TheMacrosApplicationIsBroughtToTheFront) {
    // A second window, of the application the macro names, below the first probe.
    kwtest::Child app = startProbe({"Target Title", "TargetCls"});
    unsigned long appWindow = lastProbeWindow;
    extraProbes.push_back(app);
    kwtest::Child front = startProbe({"Front", "FrontCls"});
    extraProbes.push_back(front);
    std::string profile = std::string("0") + std::string(32, '\0') + "\xA7\xA7TargetCls\xA7" +
                          "\xA7Target Title";
    kwtest::writeHostFile(dataFolder + "/Target_App.cfg", profile);
    writeMacro("app.mac",
               macroBytes({{3, 400, 400, 0}, {1, 400, 400, 20}}) + makeTrailer("Target_App", 240, 320));
    ASSERT_EQ(macroplay({"\\My Documents\\keyWarden\\app.mac"}), 0);
    ProbeEvent press = next(extraProbes[0], "button press");
    EXPECT_EQ(press.x, 100);
    EXPECT_EQ(plat::getForegroundWindow(), appWindow);
    std::string log = tapLog();
    EXPECT_NE(log.find("macro openApp: Target_App\r\n"), std::string::npos);
    EXPECT_NE(log.find("title:Target Title, class:TargetCls\r\n"), std::string::npos);
}

TEST_F(TapShim, ApplicationNamesThatLeaveTheDataFolderAreNotOpened) {
    writeMacro("climb.mac", macroBytes({{3, 40, 40, 0}, {1, 40, 40, 10}}) +
                                makeTrailer("..\\..\\Windows\\x", 240, 320));
    ASSERT_EQ(macroplay({"\\My Documents\\keyWarden\\climb.mac"}), 0);
    EXPECT_EQ(next(probe, "button press").x, 10);  // played all the same
    EXPECT_EQ(tapLog().find("path:"), std::string::npos);
}

TEST_F(TapShim, ARequestDuringPlaybackIsNotPlayed) {
    writeMacro("long.mac", macroBytes({{3, 40, 40, 0}, {1, 40, 40, 1500}}));
    writeMacro("other.mac", macroBytes({{3, 800, 800, 0}, {1, 800, 800, 10}}));
    ASSERT_EQ(macroplay({"\\My Documents\\keyWarden\\long.mac"}), 0);
    EXPECT_EQ(next(probe, "button press").x, 10);
    ASSERT_EQ(macroplay({"\\My Documents\\keyWarden\\other.mac"}), 0);
    EXPECT_EQ(next(probe, "button release").x, 10);
    // The second request ended with the first playback.
    EXPECT_EQ(next(probe, "button press", 2500).kind, "");
}

TEST_F(TapShim, APlaybackDuringARecordingLeavesTheRecordingsFile) {
    kw::resolveFolders();
    ASSERT_TRUE(kw::beginMacroRecording());
    writeMacro("tap.mac", macroBytes({{3, 40, 40, 0}, {1, 40, 40, 10}}));
    std::string before = kwtest::readHostFile(dataFolder + "/tap.mac");
    ASSERT_EQ(macroplay({"\\My Documents\\keyWarden\\tap.mac"}), 0);
    EXPECT_EQ(next(probe, "button release").x, 10);
    ASSERT_EQ(feed("3 400 400\n1 400 400 20\n"), 0);
    ASSERT_TRUE(kw::finishMacroRecording(nullptr));
    // Played samples bypass the recorder; the real ones went to the recording's file.
    EXPECT_EQ(kwtest::readHostFile(dataFolder + "/tap.mac"), before);
    EXPECT_EQ(kwtest::readHostFile(dataFolder + "/newMacro.mac").size(), 32u);
}

}  // namespace
