// The desktop's applications in the Start Menu, end to end: the real device host mirrors the
// test's desktop entries at its start and follows their changes; the shortcuts start their
// programs with the right arguments, and a profile learns its program from one.
#include "devhost_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "plat/text.h"
#include "plat/window.h"
#include "shared/profile.h"
#include "shared/profile_select.h"
#include "shared/profile_table.h"
#include "shared/settings.h"

namespace {

constexpr int kShowsWithin = 3000;  // a second is the goal; the margin is for a loaded machine

class StartMenuMirror : public ::testing::Test {
protected:
    void SetUp() override {
        kwtest::sharedXServer();
        root = kwtest::makeDeviceRoot();
        apps = kwtest::xdgDataHome(root) + "/applications";
        system = kwtest::xdgDataDirs(root) + "/applications";
        programs = root.path + "/Windows/Start Menu/Programs";
        bin = root.path + "/bin";
        out = root.path + "/args.txt";
        // A desktop program found on PATH that writes its arguments, one per line.
        writeProgram("echoargs", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out +
                                     ".new'; mv '" + out + ".new' '" + out + "'");
        savedPath = std::getenv("PATH");
        setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
        setenv("XDG_CURRENT_DESKTOP", "KWTEST", 1);
    }
    void TearDown() override {
        kwtest::stop(devhost);
        setenv("PATH", savedPath.c_str(), 1);
        unsetenv("XDG_CURRENT_DESKTOP");
        kwtest::removeDeviceRoot(root);
    }
    void startDevhost() {
        devhost = kwtest::spawn(kwtest::binPath("devhost"), {"-v"});
        ASSERT_TRUE(kwtest::devhostAnswers(10000)) << "devhost did not start";
    }
    void writeProgram(const std::string& name, const std::string& body) {
        kwtest::writeHostFile(bin + "/" + name, "#!/bin/sh\n" + body + "\n");
        chmod((bin + "/" + name).c_str(), 0755);
    }
    void entry(const std::string& file, const std::string& keys) {
        kwtest::writeHostFile(file, "[Desktop Entry]\nType=Application\n" + keys);
    }
    bool exists(const std::string& name) { return std::filesystem::exists(programs + "/" + name); }
    std::vector<std::string> shortcutFiles() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(programs)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    bool shows(const std::string& name) { return kwtest::waitFor([&] { return exists(name); }, kShowsWithin); }
    bool goes(const std::string& name) { return kwtest::waitFor([&] { return !exists(name); }, kShowsWithin); }
    std::string awaitArgs() {
        kwtest::waitFor([&] { return std::filesystem::exists(out); }, 5000);
        std::string text = kwtest::readHostFile(out);
        std::filesystem::remove(out);
        return text;
    }

    kwtest::DeviceRoot root;
    kwtest::Child devhost;
    std::string apps, system, programs, bin, out, savedPath;
};

TEST_F(StartMenuMirror, MadeAtStartAndKeptCurrent) {
    entry(apps + "/editor.desktop", "Name=Editor\nExec=echoargs\n");
    entry(system + "/editor.desktop", "Name=Shadowed\nExec=echoargs\n");
    entry(system + "/nodisplay.desktop", "Name=NoDisplay\nExec=echoargs\nNoDisplay=true\n");
    entry(system + "/hidden.desktop", "Name=Hidden\nExec=echoargs\nHidden=true\n");
    entry(system + "/other.desktop", "Name=Other Desktop\nExec=echoargs\nOnlyShowIn=GNOME;\n");
    entry(system + "/ours.desktop", "Name=Ours\nExec=echoargs\nOnlyShowIn=GNOME;KWTEST;\n");
    entry(system + "/tryexec.desktop", "Name=TryExec\nExec=echoargs\nTryExec=not-installed\n");
    kwtest::writeHostFile(programs + "/Mine.lnk", "9#/bin/true\r\n");
    startDevhost();

    // Ready means mirrored.
    EXPECT_TRUE(exists("Editor.lnk"));
    EXPECT_TRUE(exists("Ours.lnk"));
    for (const char* left : {"Shadowed.lnk", "NoDisplay.lnk", "Hidden.lnk", "Other Desktop.lnk", "TryExec.lnk"})
        EXPECT_FALSE(exists(left)) << left;

    entry(apps + "/added.desktop", "Name=Added\nExec=echoargs\n");
    EXPECT_TRUE(shows("Added.lnk"));
    entry(apps + "/added.desktop", "Name=Renamed\nExec=echoargs\n");
    EXPECT_TRUE(shows("Renamed.lnk"));
    EXPECT_TRUE(goes("Added.lnk"));
    std::filesystem::remove(apps + "/added.desktop");
    EXPECT_TRUE(goes("Renamed.lnk"));
    // Removing the overriding entry brings the one it hid.
    std::filesystem::remove(apps + "/editor.desktop");
    EXPECT_TRUE(shows("Shadowed.lnk"));
    EXPECT_TRUE(goes("Editor.lnk"));
    // A folder of entries made while the host runs is watched too.
    entry(apps + "/games/chess.desktop", "Name=Chess\nExec=echoargs\n");
    EXPECT_TRUE(shows("Chess.lnk"));
    entry(apps + "/games/chess.desktop", "Name=Chess\nExec=echoargs\nNoDisplay=true\n");
    EXPECT_TRUE(goes("Chess.lnk"));

    // The user's own shortcut survived every update.
    EXPECT_EQ(kwtest::readHostFile(programs + "/Mine.lnk"), "9#/bin/true\r\n");
}

// A device root used on two displays (a second X server, a nested one) has two device hosts;
// one of them keeps its Start Menu, the other takes over when that one ends.
TEST_F(StartMenuMirror, TwoHostsOfOneDeviceRootMirrorIntoItOnce) {
    startDevhost();
    const std::string first = kwtest::sharedXServer().display;
    kwtest::XServer other = kwtest::startXServer();
    setenv("DISPLAY", first.c_str(), 1);
    const std::string otherLog = root.path + "/other-devhost.err";
    kwtest::Child second = kwtest::spawn(
        "/bin/sh", {"-c", "DISPLAY=" + other.display + " exec " + kwtest::binPath("devhost") + " -v"},
        false, otherLog);
    ASSERT_TRUE(kwtest::waitFor(
        [&] { return kwtest::readHostFile(otherLog).find("ready on") != std::string::npos; }, 10000))
        << kwtest::readHostFile(otherLog);
    EXPECT_NE(kwtest::readHostFile(otherLog).find("mirror: another device host keeps this Start Menu"),
              std::string::npos);

    entry(apps + "/tool.desktop", "Name=My Tool\nExec=echoargs\n");
    EXPECT_TRUE(shows("My Tool.lnk"));
    EXPECT_FALSE(shows("My Tool (2).lnk")) << "a second copy of the shortcut";

    kwtest::stop(devhost);
    entry(apps + "/later.desktop", "Name=Later\nExec=echoargs\n");
    EXPECT_TRUE(shows("Later.lnk")) << kwtest::readHostFile(otherLog);
    EXPECT_FALSE(exists("My Tool (2).lnk"));
    kwtest::stop(second);
    kwtest::stopXServer(other);
}

TEST_F(StartMenuMirror, ShortcutsStartTheProgramWithExecsArguments) {
    entry(apps + "/args.desktop",
          R"(Name=Echo Args
Exec=echoargs "two words" "say \\"hi\\"" "\\$HOME" 'single' %U --file=%f 100%%
)");
    startDevhost();
    ASSERT_TRUE(exists("Echo Args.lnk"));
    EXPECT_EQ(kw::openShortcut(u"Echo Args"), kw::ShortcutOutcome::started);
    EXPECT_EQ(awaitArgs(), "two words\nsay \"hi\"\n$HOME\n'single'\n--file=\n100%\n");
}

TEST_F(StartMenuMirror, AProfileLearnsItsProgramFromAMirroredShortcut) {
    std::string probe = kwtest::programPath("kwprobe");
    entry(apps + "/notes.desktop", "Name=Pocket Notes\nExec=" + probe + " \"Pocket Notes\" %F\n");
    startDevhost();
    kw::resolveFolders();
    kwtest::makeFolders(kwtest::hostFile(root, "\\My Documents\\keyWarden"));
    kw::releaseProfileTable();
    kw::resetProfile(kw::appProfile);

    kwtest::Helper settingsWindow;
    kwtest::startHelper(settingsWindow, "kwprobe", {"keyWarden", "keyWARDENCls"});
    ASSERT_TRUE(kw::ensureProfile(u"Pocket Notes", true, u""));
    ASSERT_EQ(kw::profileTable.entries.size(), 1u);
    EXPECT_EQ(plat::toUtf8(kw::profileTable.entries[0].modulePath), probe);
    EXPECT_EQ(kw::profileTable.entries[0].windowTitle, u"Pocket Notes");
    kwtest::stop(settingsWindow.child);
}

// Links to folders, each to the application folder itself: a walk that followed them would
// find the one entry under ever more ids (9, 511, 9,841 … shortcuts with one to four links)
// and keep the host from becoming ready for minutes. A link to an entry file is that entry.
TEST_F(StartMenuMirror, LinksToFoldersAreNeverFollowed) {
    entry(apps + "/calc.desktop", "Name=Calc\nExec=echoargs\n");
    entry(root.path + "/elsewhere/tools.desktop", "Name=Tools\nExec=echoargs\n");
    ASSERT_EQ(symlink((root.path + "/elsewhere/tools.desktop").c_str(), (apps + "/tools.desktop").c_str()), 0);
    for (int links = 1; links <= 4; ++links) {
        ASSERT_EQ(symlink(".", (apps + "/loop" + std::to_string(links)).c_str()), 0);
        startDevhost();  // ready means mirrored
        if (HasFatalFailure()) return;
        EXPECT_EQ(shortcutFiles(), (std::vector<std::string>{"Calc.lnk", "Tools.lnk"})) << links << " links";
        kwtest::stop(devhost);
    }
}

// Desktop entries of a mebibyte of distinct keys, the largest read: each is read in moments.
TEST_F(StartMenuMirror, MebibyteEntriesDoNotHoldTheHostUp) {
    for (const char* name : {"big1", "big2", "big3"}) {
        std::string text = "[Desktop Entry]\nType=Application\nName=" + std::string(name) + "\nExec=echoargs\n";
        for (int i = 0; text.size() < (1u << 20) - 16; ++i) text += "X-Key" + std::to_string(i) + "=v\n";
        kwtest::writeHostFile(apps + "/" + name + ".desktop", text);
    }
    startDevhost();
    EXPECT_EQ(shortcutFiles(), (std::vector<std::string>{"big1.lnk", "big2.lnk", "big3.lnk"}));
}

// Whatever stands at the mirror's temporary name, a named pipe included, never stops it.
TEST_F(StartMenuMirror, APipeAtTheTemporaryNameBlocksNothing) {
    entry(apps + "/calc.desktop", "Name=Calc\nExec=echoargs\n");
    kwtest::makeFolders(root.path + "/Windows");
    ASSERT_EQ(mkfifo((root.path + "/Windows/.startmenu-mirror.tmp").c_str(), 0600), 0);
    startDevhost();
    EXPECT_TRUE(exists("Calc.lnk"));
    entry(apps + "/added.desktop", "Name=Added\nExec=echoargs\n");
    ASSERT_EQ(mkfifo((root.path + "/Windows/.startmenu-mirror.tmp").c_str(), 0600), 0);
    EXPECT_TRUE(shows("Added.lnk"));
}

// Names of 90 CJK characters (270 bytes of UTF-8) are cut at a character's end within the
// file system's 255 bytes, and two that are alike once cut stay apart and keep their names.
TEST_F(StartMenuMirror, LongNonLatinNamesAreCutToTheFileSystemsLimit) {
    std::string ji;
    for (int i = 0; i < 89; ++i) ji += "\xe8\xa8\x88";  // 計
    entry(apps + "/a.desktop", "Name=" + ji + "\xe7\x94\xb2\nExec=echoargs first\n");   // …甲
    entry(apps + "/b.desktop", "Name=" + ji + "\xe4\xb9\x99\nExec=echoargs second\n");  // …乙
    startDevhost();
    std::string first = ji.substr(0, 83 * 3), second = ji.substr(0, 82 * 3) + " (2)";
    std::vector<std::string> files = {second + ".lnk", first + ".lnk"};  // " " sorts before 計
    EXPECT_EQ(shortcutFiles(), files);
    EXPECT_EQ(kw::openShortcut(plat::fromUtf8(first)), kw::ShortcutOutcome::started);
    EXPECT_EQ(awaitArgs(), "first\n");
    EXPECT_EQ(kw::openShortcut(plat::fromUtf8(second)), kw::ShortcutOutcome::started);
    EXPECT_EQ(awaitArgs(), "second\n");
    // A host started again finds its own files by their cut names and renames nothing.
    std::string before = kwtest::readHostFile(programs + "/" + second + ".lnk");
    kwtest::stop(devhost);
    startDevhost();
    EXPECT_EQ(shortcutFiles(), files);
    EXPECT_EQ(kwtest::readHostFile(programs + "/" + second + ".lnk"), before);
}

}  // namespace
