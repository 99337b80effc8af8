// The pure parts of the message loops and the window broker's lines: the session choice, the
// hex words that carry class names and titles, the MSG lines a window link receives, and the
// timer table.
#include <gtest/gtest.h>

#include <string>

#include "devhost_link.h"
#include "hex_word.h"
#include "own_windows.h"
#include "plat/messages.h"
#include "session.h"
#include "loop_queue.h"

namespace {

using namespace std::chrono_literals;

TEST(SessionChoice, OverrideFirstThenWaylandDisplay) {
    // A known kwSession value wins over everything. Otherwise a non-empty waylandDisplay selects
    // wayland, and null or "" falls back to x11. Known values are matched with regard to case, so
    // "Wayland" counts as unset and, with no display given, ends as x11.
    struct Case {
        const char* kwSession;
        const char* waylandDisplay;
        plat::Session expected;
    } cases[] = {
        {nullptr, nullptr, plat::Session::x11},
        {nullptr, "", plat::Session::x11},
        {nullptr, "wayland-1", plat::Session::wayland},
        {"x11", "wayland-1", plat::Session::x11},
        {"wayland", nullptr, plat::Session::wayland},
        {"Wayland", nullptr, plat::Session::x11},  // not a known value: the environment decides
        {"", "/run/user/1000/wayland-0", plat::Session::wayland},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::sessionFromEnvironment(c.kwSession, c.waylandDisplay), c.expected)
            << (c.kwSession ? c.kwSession : "(unset)") << " / "
            << (c.waylandDisplay ? c.waylandDisplay : "(unset)");
}

TEST(HexWords, AnyTextRoundTripsAsOneWord) {
    // The text with control characters is given its length, 8, because the constructor would
    // otherwise stop at the embedded NUL and lose the final "d". The 300 bytes of 0xff become 600
    // hex digits, which is within the limit of 1024 decoded bytes.
    for (std::string text : {std::string(), std::string("keyROUTERCls"), std::string("Först"),
                             std::string("a b\nc\r\0d", 8), std::string(300, '\xff')}) {
        std::string word = plat::hexWord(text);
        EXPECT_EQ(word.find_first_of(" \n\r"), std::string::npos) << word;
        // Starts with old content, so the empty text passes only if decoding really clears the
        // output.
        std::string back = "stale";
        ASSERT_TRUE(plat::fromHexWord(word, back, 1024)) << word;
        EXPECT_EQ(back, text);
    }
    // Empty text is written as a dash, because an empty word would disappear from a line whose
    // words are separated by spaces.
    EXPECT_EQ(plat::hexWord(""), "-");
    EXPECT_EQ(plat::hexWord("A\n"), "410a");
}

TEST(HexWords, MalformedOrTooLongWordsAreRefused) {
    std::string out;
    // An empty word is refused since empty text has its own form, "-". The others fail on an odd
    // number of digits ("4", "410") or on a character that is no hex digit; "0x41" and "--" have
    // an even length and fail only for that second reason.
    for (const char* bad : {"", "4", "4g", "410", "41 42", "--", "0x41"})
        EXPECT_FALSE(plat::fromHexWord(bad, out, 1024)) << bad;
    // The limit counts decoded bytes, not digits, and is inclusive: six digits give 3 bytes and
    // fit, eight give 4 and do not.
    EXPECT_TRUE(plat::fromHexWord("414243", out, 3));
    EXPECT_FALSE(plat::fromHexWord("41424344", out, 3));
    // Digits are read in either case, although hexWord itself writes lower case.
    EXPECT_TRUE(plat::fromHexWord("4A4b", out, 8));
    EXPECT_EQ(out, "JK");
}

TEST(MessageLines, FourNumbersOrNothing) {
    plat::Message msg;
    ASSERT_TRUE(plat::devhost::parseMessageLine("MSG 1 786 4294967295 0", msg));
    EXPECT_EQ(msg.window, 1u);
    EXPECT_EQ(msg.message, plat::WM_HOTKEY);
    EXPECT_EQ(msg.wParam, 0xFFFFFFFFu);
    EXPECT_EQ(msg.lParam, 0u);
    for (const char* bad : {"OK", "FAIL", "MSG", "MSG 1 2 3", "MSG 1 2 3 4 5", "MSG 1 2 3 4 ",
                            "MSG  1 2 3 4", "MSG 1 2 3 4294967296", "MSG -1 2 3 4", "MSG 1 2 3 x",
                            "MSGS 1 2 3 4", "msg 1 2 3 4"})
        EXPECT_FALSE(plat::devhost::parseMessageLine(bad, msg)) << bad;
}

TEST(TimerTable, TicksOnScheduleSkipMissedTicksAndEndWhenDisarmed) {
    plat::TimerTable table;
    // The table takes the time as an argument, so the test walks through its schedule without
    // waiting. Starting an hour in keeps t0 distinct from a default time_point.
    auto t0 = plat::LoopClock::time_point{} + 1h;
    plat::Message msg;
    // -1 means no timer is armed, which a caller must keep apart from 0, a timer that is due now.
    EXPECT_EQ(plat::msToNextTimer(table, t0), -1);
    EXPECT_EQ(plat::armTimer(table, 5, 1, 1, t0), 1u);  // taken as 10 ms
    EXPECT_EQ(plat::armTimer(table, 5, 2, 50, t0), 2u);
    EXPECT_EQ(plat::msToNextTimer(table, t0), 10);
    EXPECT_FALSE(plat::takeDueTimer(table, msg, t0 + 9ms));

    ASSERT_TRUE(plat::takeDueTimer(table, msg, t0 + 10ms));
    EXPECT_EQ(msg.window, 5u);
    EXPECT_EQ(msg.message, plat::WM_TIMER);
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_EQ(plat::msToNextTimer(table, t0 + 10ms), 10) << "the next tick keeps the schedule";

    // Busy for 200 ms: each timer ticks once, the earliest due first, and then waits a period.
    ASSERT_TRUE(plat::takeDueTimer(table, msg, t0 + 210ms));
    // At 210 ms timer 1 has been due since 20 ms and timer 2 since 50 ms, so timer 1 comes first.
    // Its skipped ticks must not be delivered ahead of timer 2, which is why the next call returns
    // timer 2.
    EXPECT_EQ(msg.wParam, 1u);
    ASSERT_TRUE(plat::takeDueTimer(table, msg, t0 + 210ms));
    EXPECT_EQ(msg.wParam, 2u);
    EXPECT_FALSE(plat::takeDueTimer(table, msg, t0 + 210ms)) << "missed ticks are not made up";

    // The result tells whether there was such a timer, so disarming it a second time gives false.
    // Timer 2 is still armed here and goes with dropWindowTimers.
    EXPECT_TRUE(plat::disarmTimer(table, 5, 1));
    EXPECT_FALSE(plat::disarmTimer(table, 5, 1));
    plat::dropWindowTimers(table, 5);
    EXPECT_EQ(plat::msToNextTimer(table, t0), -1);
}

TEST(TimerTable, ThreadTimersGetIdsOfTheirOwnAndResettingKeepsOne) {
    plat::TimerTable table;
    auto t0 = plat::LoopClock::time_point{} + 1h;
    // With no window and id 0 the table picks the id itself. It must be non-zero and differ from
    // ids in use, since the caller needs it to reset the timer later.
    std::uint32_t a = plat::armTimer(table, plat::kNoWindow, 0, 100, t0);
    std::uint32_t b = plat::armTimer(table, plat::kNoWindow, 0, 100, t0);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    // Passing an id that is already armed replaces that timer instead of adding one. It is now due
    // at t0 + 80 ms, ahead of the other at t0 + 100 ms, so the wait from t0 + 50 ms is 30.
    EXPECT_EQ(plat::armTimer(table, plat::kNoWindow, a, 30, t0 + 50ms), a);
    EXPECT_EQ(table.timers.size(), 2u);
    EXPECT_EQ(plat::msToNextTimer(table, t0 + 50ms), 30) << "set again: due a new period on";
}

}  // namespace
