// A named pipe where one of the system's files should be: every reader and the log writer
// return at once and treat it as missing, instead of waiting for a writer or reader that never
// comes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

#include "service/disabled_apps.h"
#include "service/action_families.h"
#include "shared/log.h"
#include "shared/profile.h"
#include "shared/profile_table.h"
#include "shared/settings.h"
#include "support/device_root.h"

namespace {

// Runs the call on a thread. When it has not returned within 5 s it is taken as blocked, and
// opening the pipe's other end releases it, so that the test ends either way.
bool returnsPromptly(const std::string& fifo, const std::function<void()>& call) {
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return true;
    int other = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    done.wait();
    if (other >= 0) ::close(other);
    return false;
}

TEST(NamedPipes, NeverBlockAndCountAsMissing) {
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    kw::dataDir = u"\\My Documents";
    kw::installDir = u"\\Program Files\\keyWARDEN";
    kwtest::makeFolders(kwtest::hostFile(root, "\\My Documents\\keyWarden"));
    kwtest::makeFolders(kwtest::hostFile(root, "\\Program Files\\keyWARDEN"));
    auto fifoAt = [&](const std::string& devicePath) {
        std::string host = kwtest::hostFile(root, devicePath);
        EXPECT_EQ(::mkfifo(host.c_str(), 0600), 0) << host;
        return host;
    };

    {
        SCOPED_TRACE("profile");
        std::string fifo = fifoAt("\\My Documents\\keyWarden\\Notes.cfg");
        int flags = -1;
        EXPECT_TRUE(returnsPromptly(fifo, [&] { flags = kw::loadProfile(kw::appProfile, u"Notes"); }));
        EXPECT_EQ(flags, 0);
        EXPECT_EQ(kw::appProfile.storedLength, kw::kNewProfileLength) << "a new, empty profile";
        // The profile table reads every listed profile too.
        EXPECT_TRUE(returnsPromptly(fifo, [] { kw::getAllConfig(); }));
        EXPECT_TRUE(kw::profileTable.entries.empty());
        kw::releaseProfileTable();
    }
    {
        SCOPED_TRACE("kwDisabledApps.txt");
        std::string fifo = fifoAt("\\My Documents\\keyWarden\\kwDisabledApps.txt");
        std::optional<std::u16string> list = u"untouched";
        EXPECT_TRUE(returnsPromptly(fifo, [&] { list = kw::loadDisabledApps(); }));
        EXPECT_EQ(list, std::nullopt);
    }
    {
        SCOPED_TRACE("kwShortcuts.txt");
        std::string fifo = fifoAt("\\My Documents\\keyWarden\\kwShortcuts.txt");
        EXPECT_TRUE(returnsPromptly(fifo, [] { kw::playKeystrokeText("sig"); }));
    }
    {
        SCOPED_TRACE("log");
        std::string fifo = fifoAt("\\Program Files\\keyWARDEN\\keyWARDEN.log");
        kw::logging = true;
        bool written = true;
        EXPECT_TRUE(returnsPromptly(fifo, [&] { written = kw::writeLog("hello"); }));
        EXPECT_FALSE(written);
        // With a reader on the pipe the open succeeds, and the pipe is still refused.
        int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        EXPECT_FALSE(kw::writeLog("hello"));
        char byte;
        EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing was written into the pipe";
        ::close(reader);
        kw::logging = false;
    }
    kwtest::removeDeviceRoot(root);
}

}  // namespace
