// Rotation through output management on the tests' bare compositor, which offers it with one
// enabled head and applies or refuses configurations: each orientation arrives as its
// wl_output transform (counter-clockwise, as on X11), a refusal is a failure, and a compositor
// without output management cannot be turned. Each test runs in a process of its own (ctest),
// so each connects to its own compositor.
#include <gtest/gtest.h>
#include <wayland-client.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "output_config.h"
#include "plat/desktop.h"
#include "plat/display.h"
#include "plat/messages.h"
#include "process_connection.h"
#include "support/process.h"

using namespace plat::wayland;

namespace {

class WaylandRotation : public ::testing::Test {
protected:
    void TearDown() override {
        kwtest::stop(bare);
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    // Starts the bare compositor with the options and makes it the session's compositor.
    void startBare(const std::vector<std::string>& options) {
        char dirTemplate[] = "/tmp/kwwlrotate-XXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        dir = dirTemplate;
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        bare = kwtest::spawn(kwtest::binPath("kwwlbare"), options, true);
        std::string ready = kwtest::readLineContaining(bare, "ready ", 10000);
        ASSERT_FALSE(ready.empty());
        setenv("WAYLAND_DISPLAY", (dir + "/" + ready.substr(6)).c_str(), 1);
        setenv("KW_SESSION", "wayland", 1);
        unsetenv("SWAYSOCK");  // no other road to the output
        unsetenv("DISPLAY");
    }
    // The first output's transform as wl_output last told this process.
    static int outputTransform() {
        serviceProcessConnection();
        Connection* conn = processConnection();
        return conn && !conn->outputs.empty() ? conn->outputs.front().transform : -1;
    }
    static int headTransform() {
        std::vector<OutputHead> heads;
        return readOutputHeads(heads) && heads.size() == 1 ? heads.front().transform : -1;
    }

    kwtest::Child bare;
    std::string dir;
};

TEST_F(WaylandRotation, EachOrientationArrivesAsItsTransform) {
    ASSERT_NO_FATAL_FAILURE(startBare({"--output-management"}));
    std::uint32_t orientation = 99;
    ASSERT_TRUE(plat::queryDisplayOrientation(orientation));
    EXPECT_EQ(orientation, plat::DMDO_0);
    EXPECT_EQ(plat::getSystemMetrics(plat::SM_CXSCREEN), 320);

    // The real tool in its own process: no argument turns to 90 degrees counter-clockwise.
    kwtest::Child rotate = kwtest::spawn(kwtest::binPath("rotate"), {});
    EXPECT_EQ(kwtest::waitExit(rotate, 10000), static_cast<int>(plat::DMDO_90));
    EXPECT_TRUE(kwtest::waitFor([] { return outputTransform() == WL_OUTPUT_TRANSFORM_90; }, 5000))
        << outputTransform();
    EXPECT_EQ(headTransform(), WL_OUTPUT_TRANSFORM_90);
    EXPECT_EQ(plat::getSystemMetrics(plat::SM_CXSCREEN), 240) << "turned on its side";

    struct Case {
        std::uint32_t orientation;
        int transform;
    };
    for (Case c : {Case{plat::DMDO_180, WL_OUTPUT_TRANSFORM_180},
                   Case{plat::DMDO_270, WL_OUTPUT_TRANSFORM_270},
                   Case{plat::DMDO_90, WL_OUTPUT_TRANSFORM_90},
                   Case{plat::DMDO_0, WL_OUTPUT_TRANSFORM_NORMAL}}) {
        SCOPED_TRACE(c.orientation);
        ASSERT_TRUE(plat::setDisplayOrientation(c.orientation));
        EXPECT_EQ(outputTransform(), c.transform) << "known when the call returns";
        EXPECT_EQ(headTransform(), c.transform);
        ASSERT_TRUE(plat::queryDisplayOrientation(orientation));
        EXPECT_EQ(orientation, c.orientation);
    }
    EXPECT_FALSE(plat::setDisplayOrientation(3)) << "no orientation";
    EXPECT_EQ(outputTransform(), WL_OUTPUT_TRANSFORM_NORMAL);
}

TEST_F(WaylandRotation, ARefusedConfigurationIsAFailureAndChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(startBare({"--output-management", "--fixed-panel"}));
    for (std::uint32_t wanted : {plat::DMDO_90, plat::DMDO_180, plat::DMDO_270}) {
        EXPECT_FALSE(plat::setDisplayOrientation(wanted)) << wanted;
        EXPECT_EQ(outputTransform(), WL_OUTPUT_TRANSFORM_NORMAL);
    }
    std::uint32_t orientation = 99;
    ASSERT_TRUE(plat::queryDisplayOrientation(orientation));
    EXPECT_EQ(orientation, plat::DMDO_0);
    EXPECT_TRUE(plat::setDisplayOrientation(plat::DMDO_0)) << "what it can do it does";
}

TEST_F(WaylandRotation, WithoutOutputManagementTheDisplayCannotBeTurned) {
    ASSERT_NO_FATAL_FAILURE(startBare({}));
    std::uint32_t orientation = 99;
    EXPECT_FALSE(plat::queryDisplayOrientation(orientation));
    EXPECT_FALSE(plat::setDisplayOrientation(plat::DMDO_90));
    EXPECT_EQ(outputTransform(), WL_OUTPUT_TRANSFORM_NORMAL);
    kwtest::Child rotate = kwtest::spawn(kwtest::binPath("rotate"), {"1"});
    EXPECT_EQ(kwtest::waitExit(rotate, 10000), 255) << "-1 as an exit status";
}

}  // namespace
