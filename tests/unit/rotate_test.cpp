// The rotation tool's command line and exit codes, on the platform's double display.
#include <gtest/gtest.h>

#include <vector>

#include "plat/fake.h"
#include "tools/rotate/rotate.h"

namespace {

using plat::fake::Call;

struct RotateCase {
    std::u16string commandLine;
    std::uint32_t before;
    int exitCode;  // also the orientation afterwards
};

TEST(Rotate, CommandLineSetsOrTogglesTheOrientation) {
    const std::vector<RotateCase> cases = {
        {u"0", 1, 0},  {u"1", 0, 1},  {u"2", 0, 2},  {u"4", 0, 4},
        // Only the first character counts.
        {u"10", 0, 1}, {u"4x", 2, 4},
        // Everything else toggles between 0 and 90 degrees; 180 and 270 go back to normal.
        {u"", 0, 1},   {u"", 1, 0},   {u"", 2, 0},   {u"", 4, 0},
        {u"3", 0, 1},  {u"3", 4, 0},  {u"a", 0, 1},  {u" 2", 0, 1}, {u"9", 1, 0},
    };
    for (const RotateCase& c : cases) {
        plat::fake::reset();
        plat::fake::setOrientation(c.before);
        std::string what = "command line \"" + std::string(c.commandLine.begin(), c.commandLine.end()) +
                           "\" from " + std::to_string(c.before);
        EXPECT_EQ(kw::rotateScreen(c.commandLine), c.exitCode) << what;
        EXPECT_EQ(plat::fake::orientation(), static_cast<std::uint32_t>(c.exitCode)) << what;
        EXPECT_EQ(plat::fake::callsNamed("setDisplayOrientation").size(), 1u) << what;
    }
}

TEST(Rotate, DisplayWithoutRotationEndsWithMinusOneAndChangesNothing) {
    for (std::u16string commandLine : {u"", u"1", u"4"}) {
        plat::fake::reset();
        plat::fake::setOrientation(2);
        plat::fake::setRotationSupported(false);
        EXPECT_EQ(kw::rotateScreen(commandLine), -1);
        EXPECT_EQ(plat::fake::calls(), (std::vector<Call>{Call{"queryDisplayOrientation", {}}}));
        EXPECT_EQ(plat::fake::orientation(), 2u);
    }
}

}  // namespace
