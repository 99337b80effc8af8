// The desktop's applications in the Start Menu, end to end: the real device host mirrors the
// test's desktop entries at its start and follows their changes; the shortcuts start their
// programs with the right arguments, and a profile learns its program from one.
#include "devhost_fixture.h"

#include <sys/stat.h>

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

}  // namespace
