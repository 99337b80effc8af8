// Creating a profile's identity end to end: ensureProfile starts the application from its
// Start Menu shortcut, waits for its window to come to the front, notes its program path,
// class and title, closes it again and gives the front back to the caller's window.
#include "devhost_fixture.h"

#include <filesystem>

#include "plat/desktop.h"
#include "plat/text.h"
#include "plat/window.h"
#include "shared/profile.h"
#include "shared/profile_select.h"
#include "shared/profile_table.h"
#include "shared/settings.h"

namespace {

using kwtest::Helper;

class EnsureProfile : public kwtest::DevhostTest {
protected:
    void SetUp() override {
        DevhostTest::SetUp();
        if (HasFatalFailure()) return;
        kw::resolveFolders();
        kwtest::makeFolders(kwtest::hostFile(root, "\\My Documents\\keyWarden"));
        kwtest::makeFolders(kwtest::hostFile(root, "\\Windows\\Start Menu"));
        kw::releaseProfileTable();
        kw::resetProfile(kw::appProfile);
        probe = std::filesystem::canonical(kwtest::binPath("kwprobe")).string();
    }
    void TearDown() override {
        for (pid_t pid : startedPids()) kill(pid, SIGTERM);
        DevhostTest::TearDown();
    }
    // Probes started by the shell are no children of ours: found by their program and by this
    // test's device root in their environment, so that parallel tests' probes are left alone.
    std::vector<pid_t> startedPids() {
        std::vector<pid_t> out;
        for (const auto& e : std::filesystem::directory_iterator("/proc")) {
            std::string name = e.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code ec;
            auto exe = std::filesystem::read_symlink(e.path() / "exe", ec);
            pid_t pid = std::stoi(name);
            if (ec || exe != probe || pid == settingsWindowPid) continue;
            std::string env = kwtest::readHostFile(e.path().string() + "/environ");
            if (env.find("KW_DEVICE_ROOT=" + root.path + '\0') != std::string::npos)
                out.push_back(pid);
        }
        return out;
    }
    void shortcut(const std::string& name, const std::string& args) {
        kwtest::writeHostFile(kwtest::hostFile(root, "\\Windows\\Start Menu\\" + name + ".lnk"),
                              "40#\"" + probe + "\" " + args);
    }
    std::string probe;
    pid_t settingsWindowPid = -1;
};

TEST_F(EnsureProfile, StartedApplicationGivesItsIdentityAndIsClosedAgain) {
    Helper& settingsWindow = helper("kwprobe", {"keyWarden", "keyWARDENCls"});
    settingsWindowPid = settingsWindow.child.pid;
    plat::Window noted = std::stoul(settingsWindow.window);
    ASSERT_EQ(plat::getForegroundWindow(), noted);
    shortcut("Pocket Notes", "Notes");  // the whole command line is the title

    ASSERT_TRUE(kw::ensureProfile(u"Pocket Notes", true, u""));
    ASSERT_EQ(kw::profileTable.entries.size(), 1u);
    const kw::ProfileEntry& entry = kw::profileTable.entries[0];
    EXPECT_EQ(entry.name, u"Pocket_Notes");
    EXPECT_EQ(plat::toUtf8(entry.modulePath), probe);
    EXPECT_EQ(entry.className, u"kwProbe");
    EXPECT_EQ(entry.windowTitle, u"Notes");
    EXPECT_EQ(kw::getProfileField(kw::appProfile, kw::kIdentityField),
              "\xA7\xA7kwProbe\xA7" + probe + "\xA7Notes");
    EXPECT_EQ(kw::appProfile.storedLength, 32 + 1 + 2 + 7 + 1 + probe.size() + 1 + 5);

    // The started application got its close request; the caller is in front again.
    EXPECT_TRUE(kwtest::waitFor([&] { return startedPids().empty(); }, 5000));
    EXPECT_EQ(plat::getForegroundWindow(), noted);
    EXPECT_TRUE(settingsWindow.lines.await("close", 300).empty());
}

TEST_F(EnsureProfile, TodayScreenIsBroughtForwardNotWaitedForNorClosed) {
    Helper& today = helper("kwprobe", {"Desktop", "DesktopExplorerWindow"});
    Helper& settingsWindow = helper("kwprobe", {"keyWarden", "keyWARDENCls"});
    plat::Window noted = std::stoul(settingsWindow.window);

    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(kw::ensureProfile(u"Today Screen", true, u""));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << "no wait";
    ASSERT_EQ(kw::profileTable.entries.size(), 1u);
    EXPECT_EQ(kw::profileTable.entries[0].name, u"Today_Screen");
    EXPECT_EQ(kw::profileTable.entries[0].className, u"DesktopExplorerWindow");
    EXPECT_EQ(kw::profileTable.entries[0].windowTitle, u"Desktop");
    EXPECT_TRUE(today.lines.await("close", 500).empty()) << "not brought up here: not closed";
    EXPECT_EQ(plat::getForegroundWindow(), noted);
}

TEST_F(EnsureProfile, NoShortcutOrNoNewWindowCreatesNothingAndClosesNothing) {
    Helper& settingsWindow = helper("kwprobe", {"keyWarden", "keyWARDENCls"});
    settingsWindowPid = settingsWindow.child.pid;
    EXPECT_FALSE(kw::ensureProfile(u"Missing", true, u""));
    EXPECT_EQ(kw::openShortcut(u"Missing"), kw::ShortcutOutcome::notFound);
    EXPECT_EQ(kw::openShortcut(u"Today Screen"), kw::ShortcutOutcome::notFound)
        << "no desktop window";

    // A shortcut whose program never shows a window: about five seconds, then refused.
    kwtest::writeHostFile(kwtest::hostFile(root, "\\Windows\\Start Menu\\Silent.lnk"),
                          "9#/bin/true");
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(kw::ensureProfile(u"Silent", true, u""));
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(4500));
    EXPECT_TRUE(kw::profileTable.entries.empty());
    EXPECT_EQ(kw::appProfile.storedLength, kw::kNewProfileLength);
    EXPECT_TRUE(settingsWindow.lines.await("close", 300).empty());
}

}  // namespace
