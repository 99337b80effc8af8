// Profile choice by program path, the recursive shortcut search with its last-match order, and
// the answers of ensureProfile that need no application to be started.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shared/profile.h"
#include "shared/profile_select.h"
#include "shared/profile_table.h"
#include "shared/settings.h"
#include "support/device_root.h"

namespace {

class ProfileSelect : public ::testing::Test {
protected:
    void SetUp() override {
        root = kwtest::makeDeviceRoot();
        kw::resolveFolders();
        kwtest::makeFolders(kwtest::hostFile(root, "\\My Documents\\keyWarden"));
        kw::profileTable.entries = {
            {u"first", u"/opt/App/app", u"AppCls", u"App"},
            {u"second", u"/OPT/APP/APP", u"AppCls", u"App 2"},
            {u"noPath", u"", u"X", u"X"},
        };
    }
    void TearDown() override {
        kw::releaseProfileTable();
        kwtest::removeDeviceRoot(root);
    }
    void touch(const std::string& devicePath) {
        std::string host = kwtest::hostFile(root, devicePath);
        kwtest::makeFolders(host.substr(0, host.rfind('/')));
        kwtest::writeHostFile(host, "x");
    }
    kwtest::DeviceRoot root;
};

TEST_F(ProfileSelect, ByModulePathCaseInsensitiveFirstEntryWins) {
    using kw::findProfileByModule;
    EXPECT_EQ(findProfileByModule(std::nullopt, u"/opt/app/APP"), u"first");
    EXPECT_EQ(findProfileByModule(std::nullopt, u"/OPT/APP/APP"), u"first");
    EXPECT_EQ(findProfileByModule(std::nullopt, u"/opt/app/ap"), std::nullopt) << "whole text";
    EXPECT_EQ(findProfileByModule(std::nullopt, u""), std::nullopt) << "no path matches nothing";
    EXPECT_EQ(findProfileByModule(std::nullopt, std::nullopt), std::nullopt);
    // A name is only made a file name; the table is not consulted.
    EXPECT_EQ(findProfileByModule(u"Today Screen", u"/opt/app/app"), u"Today_Screen");
    EXPECT_EQ(findProfileByModule(u"<a b>", std::nullopt), u"_a_b_");
}

TEST_F(ProfileSelect, FindFileKeepsTheLastMatchInListingOrder) {
    // Listing order: "A" (folder), "notes.LNK" (file: stops the listing), "Z" (never searched).
    touch("\\Windows\\Start Menu\\A\\Notes.lnk");
    touch("\\Windows\\Start Menu\\notes.LNK");
    touch("\\Windows\\Start Menu\\Z\\Notes.lnk");
    std::u16string result;
    kw::findFile(u"\\Windows\\Start Menu", u"Notes.lnk", result);
    EXPECT_EQ(result, u"\\Windows\\Start Menu\\notes.LNK");

    // Only in sub-folders: the later one listed wins.
    touch("\\Windows\\Start Menu\\B\\Deep\\Calc.lnk");
    touch("\\Windows\\Start Menu\\A\\Calc.lnk");
    result.clear();
    kw::findFile(u"\\Windows\\Start Menu", u"calc.lnk", result);
    EXPECT_EQ(result, u"\\Windows\\Start Menu\\B\\Deep\\Calc.lnk");

    result = u"untouched";
    kw::findFile(u"\\Windows\\No Such Folder", u"Notes.lnk", result);
    EXPECT_EQ(result, u"untouched");
    kw::findFile(u"\\Windows\\Start Menu", u"Missing.lnk", result);
    EXPECT_EQ(result, u"untouched");
}

// findFile in a child process that may take at most 10 s; none when it did not finish.
std::optional<std::u16string> findFileInTime(std::u16string_view folder, std::u16string_view name) {
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        std::u16string result;
        kw::findFile(folder, name, result);
        ssize_t ignored = write(out[1], result.data(), result.size() * sizeof(char16_t));
        _exit(ignored < 0 ? 2 : 0);
    }
    close(out[1]);
    std::u16string result;
    char16_t unit;
    while (read(out[0], &unit, sizeof unit) == sizeof unit) result += unit;
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return result;
}

TEST_F(ProfileSelect, FindFileNeverFollowsLinksToFolders) {
    // A and B link to each other, and the Start Menu holds two links to itself (a walk through
    // them would double at every level).
    touch("\\Windows\\Start Menu\\A\\Notes.lnk");
    touch("\\Windows\\Start Menu\\B\\Other.lnk");
    std::string menu = kwtest::hostFile(root, "\\Windows\\Start Menu");
    ASSERT_EQ(symlink("../B", (menu + "/A/toB").c_str()), 0);
    ASSERT_EQ(symlink("../A", (menu + "/B/toA").c_str()), 0);
    ASSERT_EQ(symlink(".", (menu + "/Z").c_str()), 0);
    ASSERT_EQ(symlink(menu.c_str(), (menu + "/ZZ").c_str()), 0);

    EXPECT_EQ(findFileInTime(u"\\Windows\\Start Menu", u"Notes.lnk"),
              u"\\Windows\\Start Menu\\A\\Notes.lnk")
        << "not through B\\toA, and at once";
    EXPECT_EQ(findFileInTime(u"\\Windows\\Start Menu", u"Missing.lnk"), u"");
}

TEST_F(ProfileSelect, EnsureProfileWithoutStartingAnything) {
    kwtest::writeHostFile(kwtest::hostFile(root, "\\My Documents\\keyWarden\\Pocket_Word.cfg"),
                          "0");
    kw::resetProfile(kw::appProfile);
    EXPECT_TRUE(kw::ensureProfile(u"Pocket Word", false, u""));
    EXPECT_TRUE(kw::ensureProfile(u"Pocket Word", true, u""));
    EXPECT_FALSE(kw::ensureProfile(u"Calc", false, u""));

    // appProfile holds another, loaded profile: only the current name is compared.
    kw::appProfile.storedLength = 40;
    EXPECT_TRUE(kw::ensureProfile(u"Calc", true, u"calc"));
    EXPECT_FALSE(kw::ensureProfile(u"Calc", true, u"Notes"));
    EXPECT_EQ(kw::profileTable.entries.size(), 3u) << "nothing created";
}

}  // namespace
