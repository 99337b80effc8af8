// The whole system in a Wayland session, end to end on a headless sway with no X server: the
// device's buttons come from an evdev stream (a pipe standing in for the input node), the device
// host hands them to keyRouter, keyRouter picks the profile of the program in front by its path
// and performs the assignment, and native probe applications show what reached them: keys,
// pointer presses, activation, full screen and close.
#include "wayland_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "action_fixture.h"
#include "driver/macro_file.h"

namespace {

using kwtest::Helper;
using kwtest::kButtonKeys;
using Clock = std::chrono::steady_clock;

class WaylandSystem : public kwtest::ActionTestOn<kwtest::WaylandSystemTest> {
protected:
    // An application profile of the probe program `program`, chosen by its path.
    void writeAppProfile(const std::string& name, const std::string& program, int flags,
                         const std::map<int, std::string>& fields) {
        std::string path = program[0] == '/' ? program : kwtest::programPath(program);
        writeProfile(name, kwtest::profileBytes(flags, fields,
                                                kwtest::appIdentity("kwwlprobe", path, program)));
    }
    void setHoldDelay(std::uint32_t ms) {
        setDword(plat::RegRoot::currentUser, u"Software\\quillWorx\\keyWarden", u"delay", ms);
    }
};

// Macro file bytes: the records without a trailer.
std::string macroBytes(std::initializer_list<tapshim::MacroSample> samples) {
    std::string out;
    for (const tapshim::MacroSample& s : samples) {
        auto r = tapshim::encodeSample(s);
        out.append(r.begin(), r.end());
    }
    return out;
}

// A press, a move 100 ms later and a release 200 ms after that; the first record's pause
// belongs to an earlier recording.
const std::string kTaps = macroBytes({{3, 400, 800, 4000}, {3, 480, 880, 100}, {1, 480, 880, 200}});

// Taps of a macro reach the application as pointer presses at a quarter of the recorded
// points, each after its recorded pause (the first record's pause is never waited).
class WaylandTaps : public WaylandSystem {
protected:
    // The touch driver chain: the device host loads tapShim, tapShim loads simtouch.
    void configureDevice() override {
        setString(plat::RegRoot::currentUser, u"Software\\quillWorx\\keyWarden", u"DriverName",
                  u"simtouch.dll");
    }
    // The press, move and release of kTaps, with their spacing.
    void expectPlayed(Helper& probe, std::size_t& at) {
        auto pointer = [&](const char* kind, int& x, int& y, long long& t) {
            std::string line = probe.lines.await(kind, 8000, &at);
            if (std::string(kind) == "motion")
                return std::sscanf(line.c_str(), "motion %d %d t=%lld", &x, &y, &t) == 3;
            int n = 0;
            char what[16];
            return std::sscanf(line.c_str(), "button %15s %d %d %d t=%lld", what, &n, &x, &y, &t) == 5 &&
                   n == 1;
        };
        int x = 0, y = 0;
        long long pressed = 0, moved = 0, released = 0;
        ASSERT_TRUE(pointer("button press", x, y, pressed)) << ::testing::PrintToString(probe.lines.seen);
        EXPECT_EQ(x, 100);
        EXPECT_EQ(y, 200);
        ASSERT_TRUE(pointer("motion", x, y, moved));
        EXPECT_EQ(x, 120);
        EXPECT_EQ(y, 220);
        ASSERT_TRUE(pointer("button release", x, y, released));
        EXPECT_EQ(x, 120);
        EXPECT_EQ(y, 220);
        double toMove = (moved - pressed) / 1000.0, toRelease = (released - pressed) / 1000.0;
        EXPECT_GE(toMove, 95);
        EXPECT_LT(toMove, 700);
        EXPECT_GE(toRelease, 290);
        EXPECT_LT(toRelease, 1200);
    }
};

TEST_F(WaylandTaps, MacroplayTapsTheProbe) {
    kwtest::writeHostFile(kwtest::hostFile(root, "\\My Documents\\keyWarden\\taps.mac"), kTaps);
    Helper& one = probe("kwwlprobe", "One", "kw.one");
    kwtest::Child play =
        kwtest::spawn(kwtest::binPath("macroplay"), {"\\My Documents\\keyWarden\\taps.mac"});
    ASSERT_EQ(kwtest::waitExit(play, 10000), 0);
    std::size_t at = 0;
    expectPlayed(one, at);
}

}  // namespace
