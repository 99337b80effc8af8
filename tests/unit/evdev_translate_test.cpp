// evdevtouch's translation of recorded evdev event streams into touch samples, fed as records,
// as bytes cut at every boundary, and once through a pipe standing in for the device node.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "device.h"
#include "plat/touch.h"
#include "support/evdev.h"
#include "translate.h"

using namespace evdevtouch;

namespace {

// Every sample expected in these tests carries both flags, whether the screen is touched or not.
constexpr std::uint32_t kValid = plat::TouchSampleValidFlag | plat::TouchSampleIsCalibratedFlag;
constexpr std::uint32_t kDown = plat::TouchSampleDownFlag;
constexpr std::uint32_t kPrev = plat::TouchSamplePreviousDownFlag;

input_event ev(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    return kwtest::evdevRecord(type, code, value);
}
input_event syn() { return ev(EV_SYN, SYN_REPORT, 0); }
input_event absX(std::int32_t v) { return ev(EV_ABS, ABS_X, v); }
input_event absY(std::int32_t v) { return ev(EV_ABS, ABS_Y, v); }
input_event touch(bool down) { return ev(EV_KEY, BTN_TOUCH, down ? 1 : 0); }

// A 240x320 screen on a panel reporting 100..4195 (x) and 0..4095 (y).
TranslatorConfig panel() {
    TranslatorConfig c;
    // The x range starts at 100, so a translation that ignored the lower bound would not give 0
    // for the left edge.
    c.x = {100, 4195};
    c.y = {0, 4095};
    // Samples are in quarter pixels: 240 pixels give 0..959 and 320 give 0..1279.
    c.screenWidth = 240;
    c.screenHeight = 320;
    return c;
}

std::vector<Sample> run(const TranslatorConfig& config, const std::vector<input_event>& events) {
    // Starts from a new translator each time, so results depend on the config and events alone.
    Translator t;
    t.config = config;
    std::vector<Sample> out;
    for (const auto& e : events)
        if (auto s = translateEvent(t, e)) out.push_back(*s);
    return out;
}

void expectSamples(const std::vector<Sample>& got, const std::vector<Sample>& want) {
    // The sizes must match before the loop indexes both lists. A failure returns from this helper
    // only; the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].flags, want[i].flags);
        EXPECT_EQ(got[i].x, want[i].x);
        EXPECT_EQ(got[i].y, want[i].y);
    }
}

// A tap with a move: down, move, lift, then an idle report.
const std::vector<input_event> kTapStream = {
    absX(100), absY(4095), touch(true), syn(),  // corner: 0, 4*320-1
    absX(4195), syn(),                          // move to the right edge
    touch(false), syn(),                        // lift
    syn(),                                      // nothing changed
};

TEST(EvdevTranslate, TapReportsDownMoveAndLiftWithPreviousDown) {
    // The previous-down flag repeats the down flag of the sample before, so the lift still carries
    // it and the idle report no longer does. The lift keeps the last position, and a report in
    // which nothing changed still gives a sample.
    expectSamples(run(panel(), kTapStream), {
                                                {kValid | kDown, 0, 1279},
                                                {kValid | kDown | kPrev, 959, 1279},
                                                {kValid | kPrev, 959, 1279},
                                                {kValid, 959, 1279},
                                            });
}

TEST(EvdevTranslate, NoSampleUntilBothAxesAreKnown) {
    // The first two reports are withheld, as no axis and then only x is known. The sample that
    // does come out has no previous-down flag, although the finger was already down in those
    // reports.
    expectSamples(run(panel(), {touch(true), syn(), absX(100), syn(), absY(0), syn()}),
                  {{kValid | kDown, 0, 0}});
}

TEST(EvdevTranslate, ScalesAndClampsToQuarterPixels) {
    struct Case {
        std::int32_t raw;
        AxisRange range;
        int pixels;
        std::int32_t want;
    };
    // The top of the range lands on the last quarter pixel, 4 * 240 - 1 = 959, and fractions are
    // dropped: halfway is 479.5 and gives 479. The widest range spans 2^32 - 1, which does not fit
    // in 32 bits. An empty range or a screen of 0 pixels gives 0, without a division by zero.
    const Case cases[] = {
        {0, {0, 1000}, 240, 0},
        {1000, {0, 1000}, 240, 959},
        {500, {0, 1000}, 240, 479},
        {-50, {0, 1000}, 240, 0},          // below the range
        {5000, {0, 1000}, 240, 959},       // above it
        {-1000, {-2000, 0}, 100, 199},     // negative range
        {INT_MAX, {INT_MIN, INT_MAX}, 4096, 16383},  // the widest range does not overflow
        {INT_MIN, {INT_MIN, INT_MAX}, 4096, 0},
        {7, {5, 5}, 240, 0},               // empty range
        {7, {0, 10}, 0, 0},                // unknown screen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(toQuarterPixels(c.raw, c.range, c.pixels), c.want);
    }
}

TEST(EvdevTranslate, MultitouchUsesSlotZeroOnlyWithItsOwnRange) {
    TranslatorConfig c = panel();
    c.mtX = {0, 239};  // one unit a pixel
    c.mtY = {0, 319};
    // Without BTN_TOUCH, a tracking id of 0 or more in slot 0 means down and -1 means lifted.
    c.hasBtnTouch = false;  // touch state from the tracking id
    auto samples = run(c, {
                              ev(EV_ABS, ABS_MT_SLOT, 0),
                              ev(EV_ABS, ABS_MT_TRACKING_ID, 7),
                              ev(EV_ABS, ABS_MT_POSITION_X, 239),
                              ev(EV_ABS, ABS_MT_POSITION_Y, 0),
                              syn(),
                              ev(EV_ABS, ABS_MT_SLOT, 1),  // a second finger: ignored
                              ev(EV_ABS, ABS_MT_TRACKING_ID, 8),
                              ev(EV_ABS, ABS_MT_POSITION_X, 10),
                              syn(),
                              ev(EV_ABS, ABS_MT_SLOT, 0),
                              ev(EV_ABS, ABS_MT_TRACKING_ID, -1),
                              syn(),
                          });
    // The second finger's report still gives a sample, but with slot 0's position: x stays 959,
    // where the other finger's 10 would give about 40.
    expectSamples(samples, {
                               {kValid | kDown, 959, 0},
                               {kValid | kDown | kPrev, 959, 0},
                               {kValid | kPrev, 959, 0},
                           });
}

TEST(EvdevTranslate, BtnTouchRulesOverTrackingIdWhenPresent) {
    // Slot 0's finger lifts while another stays: the screen is still touched.
    auto samples = run(panel(), {absX(100), absY(0), touch(true),
                                 ev(EV_ABS, ABS_MT_TRACKING_ID, 3), syn(),
                                 ev(EV_ABS, ABS_MT_TRACKING_ID, -1), syn()});
    ASSERT_EQ(samples.size(), 2u);
    // BTN_TOUCH was never released, so the tracking id of -1 does not count as a lift.
    EXPECT_EQ(samples[1].flags, kValid | kDown | kPrev);
}

TEST(EvdevTranslate, DroppedEventsAreSkippedUntilReportThenResynced) {
    // Driven by hand instead of through run(), because the translator's own state is examined and
    // then resynced.
    Translator t;
    t.config = panel();
    std::vector<Sample> out;
    for (const auto& e : {absX(100), absY(0), touch(true), syn(),
                          ev(EV_SYN, SYN_DROPPED, 0), absX(4195), touch(false), syn()})
        if (auto s = translateEvent(t, e)) out.push_back(*s);
    ASSERT_EQ(out.size(), 1u);  // nothing from the dropped stretch, not even its report
    EXPECT_TRUE(t.needsResync);
    EXPECT_EQ(t.x, 0);          // the half-seen move was not taken
    EXPECT_TRUE(t.touching);

    // An axis passed as nullopt keeps its last known value, so y stays 0 while x and the touch
    // state are replaced.
    resync(t, 4195, std::nullopt, false);
    EXPECT_FALSE(t.needsResync);
    // The resync yields no sample itself; the new state goes out with the next report.
    auto after = translateEvent(t, syn());
    ASSERT_TRUE(after);
    // The lift was lost in the drop but is still reported, since the last sample sent was a down.
    EXPECT_EQ(after->flags, kValid | kPrev);
    EXPECT_EQ(after->x, 959);
    EXPECT_EQ(after->y, 0);
}

// Lays the records out as raw bytes in their in-memory form, the way a read from the device
// delivers them.
std::vector<std::uint8_t> bytesOf(const std::vector<input_event>& events) {
    std::vector<std::uint8_t> bytes(events.size() * sizeof(input_event));
    std::memcpy(bytes.data(), events.data(), bytes.size());
    return bytes;
}

TEST(EvdevTranslate, RecordsSplitAcrossReadsAreReassembled) {
    const auto bytes = bytesOf(kTapStream);
    // The stream translated record by record is the reference that each chunk size has to
    // reproduce.
    const auto whole = run(panel(), kTapStream);
    // Chunks shorter than a record make one record span several reads. The size plus 3 delivers a
    // whole record with the start of the next, and this offset grows with every read.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, sizeof(input_event) - 1,
                              sizeof(input_event) + 3}) {
        SCOPED_TRACE(chunk);
        EventReader reader;
        reader.translator.config = panel();
        std::vector<Sample> out;
        for (std::size_t at = 0; at < bytes.size(); at += chunk)
            feedBytes(reader, bytes.data() + at, std::min(chunk, bytes.size() - at), out);
        expectSamples(out, whole);
        // The stream ends on a record boundary, so nothing may be left waiting.
        EXPECT_TRUE(reader.cutter.partial.empty());
    }
}

TEST(EvdevTranslate, ReadsRecordsFromADescriptorUntilItEnds) {
    int fds[2];
    // Non-blocking, because the first read is made on an empty pipe and would otherwise wait
    // forever.
    ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    EventReader reader;
    reader.translator.config = panel();
    std::vector<Sample> out;
    EXPECT_EQ(readEvents(fds[0], reader, out), ReadResult::again);  // nothing written yet

    const auto bytes = bytesOf(kTapStream);
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Closed before the loop so that the reads finish with the end of the stream; with the writer
    // open they would stop at "again".
    close(fds[1]);
    ReadResult r;
    // Each call appends to the same list, so the comparison holds however many reads the stream
    // takes.
    while ((r = readEvents(fds[0], reader, out)) == ReadResult::samples) {
    }
    EXPECT_EQ(r, ReadResult::ended);
    expectSamples(out, run(panel(), kTapStream));
    close(fds[0]);
}

TEST(EvdevTranslate, OpeningSomethingThatIsNoTouchscreenFails) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    TranslatorConfig config;
    std::string error;
    // The path under /proc/self/fd opens the pipe by name, which gives a node that can be opened
    // but has no axes to ask for. The error text tells this failure apart from a path that cannot
    // be opened.
    EXPECT_EQ(openTouchDevice("/proc/self/fd/" + std::to_string(fds[0]), config, error), -1);
    EXPECT_NE(error.find("not a touchscreen"), std::string::npos) << error;
    EXPECT_EQ(openTouchDevice("/nonexistent/event99", config, error), -1);
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
