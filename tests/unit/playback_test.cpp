// Macro playback on the test double's virtual clock: the pauses between played records, with
// and without a stalled touch callback, and the application step for profile files that are
// missing or empty.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "driver/macro_file.h"
#include "driver/play_steps.h"
#include "plat/desktop.h"
#include "plat/fake.h"
#include "plat/process.h"
#include "support/device_root.h"

namespace {

// Start time of each call on the virtual clock. These are globals because the callback is a plain
// function pointer and can carry no state of its own.
std::vector<std::uint32_t> g_calledAt;
std::uint32_t g_busyMs = 0;        // every call takes this long
// Counted from 0. SIZE_MAX equals no index that occurs, so it means no stall.
std::size_t g_stallAt = SIZE_MAX;  // this call takes 300 ms more

plat::TouchBool noteCall(std::uint32_t, std::int32_t, std::int32_t) {
    // The time is noted before any sleeping, so gaps run from start to start and include the time
    // the earlier callback took.
    g_calledAt.push_back(plat::fake::now());
    if (g_calledAt.size() - 1 == g_stallAt) plat::sleep(300);
    if (g_busyMs > 0) plat::sleep(g_busyMs);
    return 1;
}

// Plays records with these delays (the first one's is never used); the gaps between calls.
std::vector<std::uint32_t> playedGaps(const std::vector<std::uint32_t>& delays) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t delay : delays) {
        // Only the delay varies; the flags and the position have no effect on timing.
        auto record = tapshim::encodeSample({1, 10, 20, delay});
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    g_calledAt.clear();
    std::atomic<plat::TouchPanelCallback> system{noteCall};
    tapshim::playRecords(bytes, delays.size(), system);
    std::vector<std::uint32_t> gaps;
    // Starts at the second call, so n calls give n - 1 gaps, and an empty list never reaches an
    // index below 0.
    for (std::size_t i = 1; i < g_calledAt.size(); ++i) gaps.push_back(g_calledAt[i] - g_calledAt[i - 1]);
    return gaps;
}

TEST(PlayRecords, PausesRunToDueTimesAndAStallNeverShortensTheOnesAfterIt) {
    // Reset once, not for each case, so the calls recorded for all the playbacks are still there
    // for the priority check at the end. Gaps are differences, so the advancing clock does not
    // disturb them.
    plat::fake::reset();
    struct Case {
        const char* what;
        std::uint32_t busyMs;
        std::size_t stallAt;
        std::vector<std::uint32_t> delays;
        std::vector<std::uint32_t> gaps;
    };
    // In the third case the calls start at 0 and 100, and the second returns at 400. The third was
    // due at 200, so it goes at once, a gap of 300, and the rest count from 400: 500 and 600. In
    // the fourth the first call returns at 302, past the 100 due, then 402 and 432 follow. The
    // second case sleeps 96 of each 100 ms, because 4 went to the callback.
    const Case cases[] = {
        {"first delay unused", 0, SIZE_MAX, {900, 100, 200}, {100, 200}},
        {"callback time does not add up", 4, SIZE_MAX, {0, 100, 100, 50}, {100, 100, 50}},
        {"stall: the late record anchors the rest", 0, 1, {0, 100, 100, 100, 100}, {100, 300, 100, 100}},
        {"stall longer than the next pause", 2, 0, {0, 100, 100, 30}, {302, 100, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_busyMs = c.busyMs;
        g_stallAt = c.stallAt;
        EXPECT_EQ(playedGaps(c.delays), c.gaps);
    }
    // Puts the globals back, so later users of noteCall find it without delays.
    g_busyMs = 0;
    g_stallAt = SIZE_MAX;
    // Every playback goes first while it plays, and only then.
    std::vector<plat::fake::Call> priority = plat::fake::callsNamed("setThreadTimeCritical");
    // Two calls for each playback, 1 before and 0 after, so the even entries raise the priority
    // and the odd ones lower it again. Strict alternation shows that no playback leaves it raised.
    ASSERT_EQ(priority.size(), 2 * std::size(cases));
    for (std::size_t i = 0; i < priority.size(); ++i)
        EXPECT_EQ(priority[i].args, (std::vector<std::int64_t>{i % 2 == 0 ? 1 : 0})) << i;
}

class OpenApp : public ::testing::Test {
protected:
    void SetUp() override {
        plat::fake::reset();
        root = kwtest::makeDeviceRoot();
        kwtest::makeFolders(kwtest::hostFile(root, "\\My Documents\\keyWarden"));
        desktop = plat::fake::addWindow({u"DesktopExplorerWindow", u"Desktop", 7});
        other = plat::fake::addWindow({u"Other", u"Other", 8});
        // The other window starts in front, so finding the desktop there later proves that openApp
        // moved it, and finding this one proves that it did not.
        plat::fake::setForeground(other);
    }
    void TearDown() override { kwtest::removeDeviceRoot(root); }
    std::string log() { return kwtest::readHostFile(kwtest::hostFile(root, "\\tapShim.log")); }

    kwtest::DeviceRoot root;
    plat::Window desktop = plat::kNoWindow;
    plat::Window other = plat::kNoWindow;
};

TEST_F(OpenApp, EmptyProfileFileGoesOnWithEmptyTexts) {
    // The file exists with no bytes. It is read as a profile whose texts are all empty, so the
    // step is logged and carried through.
    kwtest::writeHostFile(kwtest::hostFile(root, "\\My Documents\\keyWarden\\Today Screen.cfg"), "");
    tapshim::openApp("Today Screen");
    EXPECT_NE(log().find("title:, class:\r\n"), std::string::npos) << log();
    EXPECT_EQ(plat::getForegroundWindow(), desktop) << "the Today-screen check ran";
}

TEST_F(OpenApp, MissingProfileFileSkipsTheStep) {
    tapshim::openApp("Today Screen");
    // The path is logged before the file is read, so it appears even though the file is missing.
    // The absent "title:" line and the unchanged foreground window show that openApp stopped right
    // after that.
    EXPECT_NE(log().find("path:\\My Documents\\keyWarden\\Today Screen.cfg"), std::string::npos);
    EXPECT_EQ(log().find("title:"), std::string::npos);
    EXPECT_EQ(plat::getForegroundWindow(), other);
}

}  // namespace
