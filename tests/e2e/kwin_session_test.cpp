// KWin's own parts of the road, beyond what every compositor shares (wayland_system_test.cpp):
// the Rotate Screen action turns the output through KWin's output management, and a KWin that
// refuses the restricted interfaces (no desktop entry names our programs) leaves the system
// running on the default profile with one message saying what to do.
#include "wayland_fixture.h"

#include <algorithm>

#include "action_fixture.h"
#include "plat/display.h"

namespace {

using kwtest::Helper;
using kwtest::kButtonKeys;

class KWinSession : public kwtest::ActionTestOn<kwtest::KWinSystemTest> {};

TEST_F(KWinSession, RotateScreenTurnsTheOutputAndBack) {
    writeProfile("default", kwtest::profileBytes(0, {{0, "M5"}}));
    startRouter();
    auto turned = [](std::uint32_t wanted) {
        return kwtest::waitFor(
            [wanted] {
                std::uint32_t now = 0;
                return plat::queryDisplayOrientation(now) && now == wanted;
            },
            10000);
    };
    ASSERT_TRUE(turned(plat::DMDO_0));
    ASSERT_TRUE(press(kButtonKeys[0]));
    EXPECT_TRUE(turned(plat::DMDO_90));
    ASSERT_TRUE(press(kButtonKeys[0]));
    EXPECT_TRUE(turned(plat::DMDO_0)) << "and back";
}

// Only the test's own focus helper is granted anything.
class KWinRefusingSuite : public kwtest::KWinSuite {
protected:
    static void SetUpTestSuite() {
        startSuite(kwtest::KWinOptions{800, 600, {kwtest::programPath("kwwlfocus")}});
    }
};

class KWinRefused : public kwtest::ActionTestOn<kwtest::WaylandSystemOn<KWinRefusingSuite>> {};

TEST_F(KWinRefused, TheOneMessageTheDefaultProfileAndNothingCrashes) {
    markerProgram("\\Windows\\remnet.exe", "remnet");
    markerProgram("\\Windows\\ctlpnl.exe", "ctlpnl");
    writeProfile("default", kwtest::profileBytes(0, {{0, "A8"}}));
    // The probe's own profile, which applies only where its window is known to be in front.
    writeProfile("one", kwtest::profileBytes(0, {{0, "A4"}},
                                             kwtest::appIdentity("kwwlprobe",
                                                                 kwtest::programPath("kwwlprobe"),
                                                                 "One")));
    startRouter();
    probe("kwwlprobe", "One", "kw.one");
    ASSERT_TRUE(press(kButtonKeys[0]));
    EXPECT_TRUE(awaitMarker("remnet ")) << ::testing::PrintToString(markerLines());
    EXPECT_TRUE(kwtest::isRunning(router) && kwtest::isRunning(devhost));

    const std::string step = "install keyWarden's package";
    auto count = [&](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = text.find(step); at != std::string::npos; at = text.find(step, at + 1))
            ++n;
        return n;
    };
    std::string said = routerLog();
    EXPECT_EQ(count(said), 1u) << said;
    EXPECT_NE(said.find("only the default profile applies"), std::string::npos) << said;
    EXPECT_EQ(count(devhostLog()), 1u) << devhostLog();
    EXPECT_EQ(markerLines().size(), 1u) << "the probe's own profile never applied";
}

}  // namespace
