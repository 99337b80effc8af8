// simtouch's sample line parser: what is accepted, and that anything out of range or
// ill-formed is refused as a whole line instead of wrapping or being half-read.
#include <gtest/gtest.h>

#include <string>

#include "parse.h"

using simtouch::LineKind;
using simtouch::parseSampleLine;

namespace {

struct Good {
    const char* line;
    std::uint32_t flags;
    std::int32_t x, y;
    std::uint32_t pause;
};

TEST(SimtouchParse, AcceptsSamplesInDecimalAndHex) {
    const Good cases[] = {
        {"3 400 800", 3, 400, 800, 0},
        {"0x3 0x190 0x320 250", 3, 400, 800, 250},
        {"  1\t4  8   0X10  ", 1, 4, 8, 16},
        {"7 -4 -8 5\r", 7, -4, -8, 5},
        {"3 400 800 # press at 100,200", 3, 400, 800, 0},
        {"0xFFFFFFFF 2147483647 -2147483648 4294967295", 0xFFFFFFFFu, 2147483647,
         -2147483647 - 1, 4294967295u},
    };
    for (const Good& c : cases) {
        SCOPED_TRACE(c.line);
        auto parsed = parseSampleLine(c.line);
        ASSERT_EQ(parsed.kind, LineKind::sample);
        EXPECT_EQ(parsed.sample.flags, c.flags);
        EXPECT_EQ(parsed.sample.x, c.x);
        EXPECT_EQ(parsed.sample.y, c.y);
        EXPECT_EQ(parsed.sample.pauseMs, c.pause);
    }
}

TEST(SimtouchParse, BlankAndCommentLinesCarryNoSample) {
    for (const char* line : {"", "   ", "\r", "# a comment", "   # indented comment"}) {
        EXPECT_EQ(parseSampleLine(line).kind, LineKind::empty) << '"' << line << '"';
    }
}

TEST(SimtouchParse, RefusesMalformedLines) {
    const char* cases[] = {
        "3 400",                   // too few fields
        "3 400 800 10 11",         // too many
        "x 400 800",               // not a number
        "3 40a 800",               // trailing junk
        "0x 400 800",              // hex prefix without digits
        "-3 400 800",              // negative flags
        "3 400 800 -1",            // negative pause
        "+3 400 800",              // plus sign
        "4294967296 0 0",          // flags overflow
        "1 2147483648 0",          // x overflow
        "1 0 -2147483649",         // y underflow
        "1 0 0 0x100000000",       // pause overflow
        "3,400,800",               // wrong separator
    };
    for (const char* line : cases) {
        EXPECT_EQ(parseSampleLine(line).kind, LineKind::malformed) << line;
    }
    // A comment hides everything after it, fields included.
    EXPECT_EQ(parseSampleLine("3 400 800 10 # ok 1 2").kind, LineKind::sample);
}

TEST(SimtouchParse, OverlongLineIsRefusedEvenIfItWouldParse) {
    std::string line = "3 400 800 " + std::string(simtouch::kMaxLineLength, ' ');
    EXPECT_EQ(parseSampleLine(line).kind, LineKind::malformed);
    std::string justFits = "3 400 800" + std::string(simtouch::kMaxLineLength - 9, ' ');
    EXPECT_EQ(parseSampleLine(justFits).kind, LineKind::sample);
}

}  // namespace
