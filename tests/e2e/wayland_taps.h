// A tap macro for the Wayland end-to-end suites and what a probe covering the screen sees of
// it when played.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "macro_bytes.h"
#include "support/lines.h"

namespace kwtest {

// A press, a move 100 ms later and a release 200 ms after that; the first record's pause
// belongs to an earlier recording.
inline const std::string kTaps =
    macroBytes({{3, 400, 800, 4000}, {3, 480, 880, 100}, {1, 480, 880, 200}});

// The press, move and release of kTaps as the probe saw them (at a quarter of the recorded
// points of a probe covering the screen), with their spacing; jitterMs: how much later than the
// others the compositor may deliver the first.
inline void expectTapsPlayed(Helper& probe, std::size_t& at, int jitterMs = 5) {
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
    EXPECT_GE(toMove, 95 - jitterMs);
    EXPECT_LT(toMove, 700);
    EXPECT_GE(toRelease, 290 - jitterMs);
    EXPECT_LT(toRelease, 1200);
}

}  // namespace kwtest
