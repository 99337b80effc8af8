// Device paths: where the root is, case-insensitive resolution, refused paths, the runtime
// folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "plat/files.h"
#include "plat/paths.h"
#include "plat/text.h"
#include "support/device_root.h"

namespace {

// Saves an environment variable and puts it back at the end of the test.
struct SavedEnv {
    std::string name;
    // Empty when the variable was not set, which differs from being set to "". The destructor
    // needs that difference to choose between setenv and unsetenv. The text is copied because a
    // later setenv may invalidate the pointer from getenv.
    std::optional<std::string> value;
    explicit SavedEnv(const char* n) : name(n) {
        if (const char* v = std::getenv(n)) value = v;
    }
    ~SavedEnv() {
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
};

struct Paths : ::testing::Test {
    // Declared before root, so the values are saved before makeDeviceRoot runs and put back after
    // TearDown, when the members are destroyed in reverse order.
    SavedEnv savedHome{"HOME"}, savedDataHome{"XDG_DATA_HOME"}, savedRuntime{"XDG_RUNTIME_DIR"}, savedDisplay{"DISPLAY"};
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    void TearDown() override { kwtest::removeDeviceRoot(root); }
};

TEST_F(Paths, DeviceRootFollowsTheEnvironment) {
    // The sources are tried in order: KW_DEVICE_ROOT, then XDG_DATA_HOME, then HOME with
    // .local/share added. Each step below removes the stronger one to uncover the next. Trailing
    // slashes are cut, so paths can be appended with a single separator.
    EXPECT_EQ(plat::deviceRoot(), root.path);
    setenv("KW_DEVICE_ROOT", (root.path + "//").c_str(), 1);
    EXPECT_EQ(plat::deviceRoot(), root.path);
    unsetenv("KW_DEVICE_ROOT");
    setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(plat::deviceRoot(), "/data/home/keywarden/device");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(plat::deviceRoot(), "/home/someone/.local/share/keywarden/device");
    // Points back at the test's own root, since KW_DEVICE_ROOT is not among the variables the
    // fixture saves.
    setenv("KW_DEVICE_ROOT", root.path.c_str(), 1);
}

TEST_F(Paths, ResolvesEachComponentWithoutRegardToCase) {
    kwtest::writeHostFile(root.path + "/My Documents/keyWarden/default.cfg", "1abc");
    // Both the folders and the file differ in case from what is on disk. The result takes the
    // spelling found on disk, which is the one a case-sensitive file system can open.
    auto host = plat::hostPath(u"\\MY DOCUMENTS\\keywarden\\Default.cfg");
    ASSERT_TRUE(host);
    EXPECT_EQ(*host, root.path + "/My Documents/keyWarden/default.cfg");

    plat::File f = plat::createFile(u"\\My Documents\\keyWarden\\Default.cfg", plat::Access::read,
                                    plat::Share::read, plat::Disposition::openExisting);
    ASSERT_TRUE(plat::isValid(f));
    char buf[8] = {};
    // The buffer is larger than the file: the read succeeds with 4 of 8 bytes, and got gives the
    // length, since nothing terminates the text.
    std::size_t got = 0;
    EXPECT_TRUE(plat::readFile(f, buf, sizeof buf, &got));
    EXPECT_EQ(std::string(buf, got), "1abc");
    plat::closeFile(f);
    // The settings program deletes "Default.cfg" for the file saved as "default.cfg".
    EXPECT_TRUE(plat::deleteFile(u"\\my documents\\KEYWARDEN\\Default.cfg"));
    EXPECT_FALSE(std::filesystem::exists(root.path + "/My Documents/keyWarden/default.cfg"));
}

TEST_F(Paths, MissingComponentsKeepTheirGivenCase) {
    kwtest::makeFolders(root.path + "/My Documents");
    // Resolution follows the disk as far as it goes. "my documents" exists and becomes "My
    // Documents"; "New" and "Profile.cfg" do not, and stay as given so that they can be created
    // under that name.
    EXPECT_EQ(plat::hostPath(u"\\my documents\\New\\Profile.cfg"),
              root.path + "/My Documents/New/Profile.cfg");
    // "." is dropped and ".." takes back the component before it, so a, b, c with these in between
    // leaves /a/c. The dots are resolved in the text; none of these folders exists.
    EXPECT_EQ(plat::hostPath(u"\\a\\.\\b\\..\\c"), root.path + "/a/c");
    EXPECT_EQ(plat::hostPath(u"\\"), root.path);
    // A path that begins with a forward slash is taken as a host path and returned unchanged, not
    // placed below the device root.
    EXPECT_EQ(plat::hostPath(u"/usr/bin/env"), "/usr/bin/env");
}

TEST_F(Paths, RefusesUnsafeOrOverlongPaths) {
    // A path must begin with a separator and may not climb above the root: in the fourth case the
    // first ".." only returns to the root, and the second would leave it. The last one is built
    // with its length, 4, to keep the NUL, which would cut the path short in a C call.
    const std::u16string refused[] = {
        u"",
        u"relative\\file.txt",
        u"\\..\\etc\\passwd",
        u"\\Windows\\..\\..\\outside",
        u"\\" + std::u16string(259, u'x'),  // 260 units
        std::u16string(u"\\a\0b", 4),
    };
    for (const auto& path : refused) EXPECT_FALSE(plat::hostPath(path)) << path.size();
    EXPECT_TRUE(plat::hostPath(u"\\" + std::u16string(258, u'x')));  // 259 units
    // Opening a file applies the same refusal, so even createAlways makes nothing outside the
    // root.
    EXPECT_FALSE(plat::isValid(plat::createFile(u"\\..\\x", plat::Access::write, plat::Share::none,
                                                plat::Disposition::createAlways)));
}

TEST_F(Paths, MissingDeviceRootIsNotCreated) {
    std::string missing = root.path + "/not-yet";
    setenv("KW_DEVICE_ROOT", missing.c_str(), 1);
    // The path is still worked out when the root does not exist. Only looking things up must not
    // create the folder as a side effect, which the last check confirms.
    EXPECT_EQ(plat::hostPath(u"\\My Documents\\x.cfg"), missing + "/My Documents/x.cfg");
    EXPECT_FALSE(plat::fileExists(u"\\My Documents\\x.cfg"));
    std::vector<plat::FolderEntry> entries;
    EXPECT_FALSE(plat::listFolder(u"\\", entries));
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(Paths, DevicePathIsTheInverseBelowTheRoot) {
    EXPECT_EQ(plat::devicePath(root.path + "/Windows/x.exe"), u"\\Windows\\x.exe");
    EXPECT_EQ(plat::devicePath(root.path), u"\\");
    // The string starts with the root's path, but it names a neighbouring folder. The root must be
    // followed by a separator or the end to count; anything else comes back as the host path it
    // was.
    EXPECT_EQ(plat::devicePath(root.path + "-other/x"), plat::fromUtf8(root.path + "-other/x"));
}

TEST_F(Paths, RuntimeDirIsPrivateAndPerDeviceRootAndDisplay) {
    std::string runtime = root.path + "/run";
    kwtest::makeFolders(runtime);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("DISPLAY", ":5", 1);
    std::string first = plat::runtimeDir();
    ASSERT_FALSE(first.empty());
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(first.rfind(runtime + "/kw-", 0), 0u);
    struct stat st;
    ASSERT_EQ(stat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(plat::runtimeDir(), first);

    setenv("DISPLAY", ":6", 1);
    EXPECT_NE(plat::runtimeDir(), first);
    // The display goes back to ":5" before the root changes, so the difference that follows can
    // come only from the device root.
    setenv("DISPLAY", ":5", 1);
    kwtest::makeFolders(root.path + "/other");
    setenv("KW_DEVICE_ROOT", (root.path + "/other").c_str(), 1);
    EXPECT_NE(plat::runtimeDir(), first);

    // A folder others can write is not used.
    setenv("KW_DEVICE_ROOT", root.path.c_str(), 1);
    // Opens up the folder that runtimeDir itself made. The function checks the mode on each use,
    // and answers with an empty string instead of a path, which callers have to test for.
    chmod(first.c_str(), 0777);
    EXPECT_EQ(plat::runtimeDir(), "");
}

// A desktop's launcher says ":0.0", a terminal ":0": one X display, one runtime folder (so one
// device host and one button service). A display over TCP is another server.
TEST_F(Paths, RuntimeDirIsOnePerXDisplayHoweverItIsSpelled) {
    std::string runtime = root.path + "/run";
    kwtest::makeFolders(runtime);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("DISPLAY", ":5", 1);
    const std::string first = plat::runtimeDir();
    ASSERT_FALSE(first.empty());
    // The flag says whether the spelling must lead to the folder of ":5". The screen number after
    // the dot is dropped, a leading zero is ignored, and unix forms and the socket path count as
    // local. ":50" shows that the number is compared whole, not by its first digit.
    const std::pair<const char*, bool> spellings[] = {
        {":5.0", true},          {":5.1", true},          {"unix:5", true},
        {"unix:5.0", true},      {"unix/:5", true},       {"/tmp/.X11-unix/X5", true},
        {":05", true},           {":6", false},           {":50", false},
        {"localhost:5", false},  {"tcp/localhost:5", false}, {"otherhost:5.0", false},
    };
    for (const auto& [display, same] : spellings) {
        setenv("DISPLAY", display, 1);
        EXPECT_EQ(plat::runtimeDir() == first, same) << display;
    }
    // Host names are compared without regard to case and the screen is dropped here as well, so
    // these two spellings share one folder, apart from that of the local ":5".
    setenv("DISPLAY", "localhost:5.0", 1);
    const std::string overTcp = plat::runtimeDir();
    setenv("DISPLAY", "LocalHost:5", 1);
    EXPECT_EQ(plat::runtimeDir(), overTcp);
}

// Names from profiles and macro files, used as one entry of a folder (a macro, a profile, a
// shortcut): only separators and the two folder names "." and ".." leave the folder.
TEST(NameInFolder, SeparatorsAndDotFoldersAreRefusedOtherDotsAreNot) {
    // Both kinds of slash are refused, since device paths use the backslash and host paths the
    // forward one. "..\\x.mac" fails for its separator, not its dots: "..x" and "..." are ordinary
    // names. The empty name is refused because it would stand for the folder itself.
    const std::pair<std::string_view, bool> cases[] = {
        {"Notes", true},         {"my macro.mac", true},  {"Wait...", true},
        {"a..b.mac", true},      {"..x", true},           {"x..", true},
        {"...", true},           {"Today_Screen", true},  {"", false},
        {".", false},            {"..", false},           {"..\\x.mac", false},
        {"sub\\x.mac", false},   {"a/b", false},          {"/etc/passwd", false},
        {"\\", false},
    };
    for (const auto& [name, inFolder] : cases) EXPECT_EQ(plat::isNameInFolder(name), inFolder) << name;
}

}  // namespace
