// The log writer: line layout, the logging switch and its "*" exception, the exclusive open,
// and two processes logging at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "plat/files.h"
#include "plat/process.h"
#include "shared/log.h"
#include "shared/settings.h"
#include "support/device_root.h"

namespace {

// Checks the log writer by writing through it and reading the host file back as lines. The fixture
// points the global install folder at a temporary root and turns logging off around each test,
// because both settings outlive a single test. lines() insists that the text ends on a CR LF, so
// an unfinished line fails whichever test reads it. The last test forks two writers to see that
// the exclusive open loses lines rather than mixing them.
const std::regex kPrefix(R"((\d\d)\.(\d\d),(\d\d):(\d\d):(\d\d) - )");

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = kwtest::makeDeviceRoot();
        kw::installDir = u"\\Program Files\\keyWARDEN";
        kw::logging = false;
        kwtest::makeFolders(kwtest::hostFile(root, "\\Program Files\\keyWARDEN"));
        logFile = kwtest::hostFile(root, "\\Program Files\\keyWARDEN\\keyWARDEN.log");
    }
    void TearDown() override {
        kw::logging = false;
        kwtest::removeDeviceRoot(root);
    }
    std::vector<std::string> lines() {
        std::string text = kwtest::readHostFile(logFile);
        std::vector<std::string> out;
        std::size_t at = 0, end;
        // Each round continues behind the two-byte line end. For "a\r\nb\r\n" the position goes 0,
        // 3, 6 and stops at the text's size; a tail without a line end leaves it short.
        while ((end = text.find("\r\n", at)) != std::string::npos) {
            out.push_back(text.substr(at, end - at));
            at = end + 2;
        }
        EXPECT_EQ(at, text.size()) << "text after the last CR LF";
        return out;
    }

    kwtest::DeviceRoot root;
    std::string logFile;
};

TEST_F(LogTest, LineCarriesDayMonthTimePrefixMessageAndCrLf) {
    kw::logging = true;
    // Taken before the write, so a minute or second may pass in between; those two fields are
    // matched only for their form.
    plat::LocalTime before = plat::getLocalTime();
    ASSERT_TRUE(kw::writeLog("keyRouter started"));
    auto written = lines();
    ASSERT_EQ(written.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(written[0], m, kPrefix));
    EXPECT_EQ(m.position(0), 0);
    EXPECT_EQ(std::stoi(m[1]), before.day);
    EXPECT_EQ(std::stoi(m[2]), before.month);
    EXPECT_EQ(std::stoi(m[3]), before.hour);
    EXPECT_EQ(written[0].substr(m.length(0)), "keyRouter started");
}

TEST_F(LogTest, SwitchOffWritesOnlyStarMessages) {
    EXPECT_FALSE(kw::writeLog("MSG_LOGGING"));
    EXPECT_FALSE(kw::writeLog(""));
    EXPECT_TRUE(kw::writeLog("** Exception: getAllConfig **"));
    kw::logging = true;
    // The view's ten characters include the NUL, yet the message must end there and leave "hidden"
    // out.
    EXPECT_TRUE(kw::writeLog(std::string_view("cut\0hidden", 10)));
    EXPECT_TRUE(kw::writeLogf("key: %X", 0xC1u));
    auto written = lines();
    ASSERT_EQ(written.size(), 3u);
    // The prefix is 17 characters long: 5 for the date, 1 for the comma, 8 for the time and 3 for
    // " - ".
    EXPECT_EQ(written[0].substr(17), "** Exception: getAllConfig **");
    EXPECT_EQ(written[1].substr(17), "cut");
    EXPECT_EQ(written[2].substr(17), "key: C1");
}

TEST_F(LogTest, AppendsToExistingContentAndCutsLongFormattedLines) {
    kwtest::writeHostFile(logFile, "old line\r\n");
    kw::logging = true;
    std::string longText(1000, 'x');
    EXPECT_TRUE(kw::writeLogf("%s", longText.c_str()));
    auto written = lines();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], "old line");
    // Only the message is limited; the prefix comes on top, and lines() has already removed the
    // line end.
    EXPECT_EQ(written[1].size(), 17 + kw::kMaxLogMessage);
}

TEST_F(LogTest, LineIsLostWhileAnotherOpenerHoldsTheFileOrTheFolderIsMissing) {
    plat::File held = plat::createFile(u"\\Program Files\\keyWARDEN\\keyWARDEN.log",
                                       plat::Access::write, plat::Share::none,
                                       plat::Disposition::openAlways);
    ASSERT_TRUE(plat::isValid(held));
    // Logging is off in this test, so the star is what gets the message as far as the open, where
    // the held file stops it.
    EXPECT_FALSE(kw::writeLog("* while held"));
    plat::closeFile(held);
    EXPECT_TRUE(kw::writeLog("* after"));
    // One line and not two: the message refused earlier is dropped, not kept for the next write.
    EXPECT_EQ(lines().size(), 1u);

    kw::installDir = u"\\Missing Folder";
    EXPECT_FALSE(kw::writeLog("* nowhere"));
}

TEST_F(LogTest, TwoProcessesWritingAtOnceLeaveOnlyWholeLines) {
    constexpr int kLines = 1000;
    kw::logging = true;
    // Both writers wait for the pipe to close, so that their lines really overlap.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    pid_t children[2];
    for (int w = 0; w < 2; ++w) {
        children[w] = fork();
        ASSERT_GE(children[w], 0);
        if (children[w] == 0) {
            // Without this the child would hold a write end itself, and its read below would never
            // see the pipe close.
            close(start[1]);
            char byte;
            // Nothing is ever written into the pipe, so the read blocks until the last write end
            // is closed and then returns 0.
            while (read(start[0], &byte, 1) > 0) {
            }
            for (int i = 0; i < kLines; ++i) kw::writeLogf("writer %c line %04d padding padding", 'A' + w, i);
            _exit(0);
        }
    }
    close(start[0]);
    // This releases both children at once, so it has to come after the second fork.
    close(start[1]);
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::regex whole(R"(\d\d\.\d\d,\d\d:\d\d:\d\d - writer [AB] line \d{4} padding padding)");
    auto written = lines();
    int perWriter[2] = {0, 0};
    for (const std::string& line : written) {
        ASSERT_TRUE(std::regex_match(line, whole)) << "torn line: " << line;
        // The writer's letter stands at 24, behind the 17 characters of the prefix and the 7 of
        // "writer ".
        ++perWriter[line[24] - 'A'];
    }
    std::cout << "[          ] lines kept: A " << perWriter[0] << ", B " << perWriter[1] << " of "
              << kLines << " each\n";
    // Lines that met the other writer's open are lost (there is no retry); none is torn.
    EXPECT_LE(perWriter[0], kLines);
    EXPECT_LE(perWriter[1], kLines);
    // Were no line kept at all, the check for torn lines would have passed without testing
    // anything.
    EXPECT_GT(perWriter[0] + perWriter[1], 0);
}

}  // namespace
