// The numbers a Wayland session hands out for what the compositor does not number: window ids
// of foreign toplevels (clear of our own windows' ids and of kFocusWindow) and stand-in
// process ids (above every kernel pid).
#include <gtest/gtest.h>

#include "desktop.h"
#include "plat/types.h"
#include "program_paths.h"

using namespace plat::wayland;

TEST(WaylandWindowIds, ForeignWindowsLieAboveOurOwnAndNeverReachTheFocusWindow) {
    struct Case {
        ToplevelId id;
        plat::Window window;
    } cases[] = {
        {0, plat::kNoWindow},  // no toplevel
        {1, 0x40000001},
        {0x12345, 0x40012345},
        {0xBFFFFFFE, 0xFFFFFFFE},
        {0xBFFFFFFF, plat::kNoWindow},  // would be kFocusWindow
        {0xC0000000, plat::kNoWindow},  // would wrap into our own windows' ids
    };
    for (const auto& c : cases) {
        EXPECT_EQ(foreignWindow(c.id), c.window) << c.id;
        if (c.window != plat::kNoWindow) {
            EXPECT_EQ(toplevelOfWindow(c.window), c.id);
        }
    }
    for (plat::Window own : {0x1u, 0x3FFFFFFFu, 0x40000000u, plat::kFocusWindow}) {
        EXPECT_FALSE(isForeignWindow(own)) << own;
        EXPECT_EQ(toplevelOfWindow(own), 0u) << own;
    }
}

TEST(WaylandWindowIds, StandInProcessIdsLieAboveEveryKernelPid) {
    EXPECT_EQ(standInProcessId(7), 0x80000007u);
    EXPECT_EQ(standInProcessId(0x7FFFFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(standInProcessId(0), 0u);
    EXPECT_EQ(standInProcessId(0x80000000), 0u) << "no id whose bit is taken";
    EXPECT_TRUE(isStandInProcessId(0x80000007));
    // The kernel's largest pid is 2^22; the bit alone names no toplevel.
    for (std::uint32_t pid : {0u, 1u, 4194304u, 0x7FFFFFFFu, 0x80000000u})
        EXPECT_FALSE(isStandInProcessId(pid)) << pid;
}
