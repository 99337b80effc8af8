// Desktop entries as a menu reads them, and the quoting that carries Exec's arguments through
// a shortcut file to the started program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "desktop_entry.h"
#include "plat/shortcut.h"
#include "support/device_root.h"

namespace {

using devhost::DesktopEntry;

DesktopEntry parse(const std::string& text, const std::string& locale = "") {
    auto parsed = devhost::parseDesktopEntry(text, locale);
    EXPECT_TRUE(parsed.entry) << parsed.error << "\n" << text;
    return parsed.entry.value_or(DesktopEntry{});
}

const std::string kEntry = "[Desktop Entry]\nType=Application\nName=Editor\n";

TEST(DesktopEntry, NameFollowsTheLocale) {
    const std::string names =
        "# comment\n\n[Desktop Entry]\r\nName=Editor\r\nName[de]=Bearbeiter\nName[de_AT]=Editierer\n"
        "Name[sr@latin]=Urednik\nName[fr_FR]=Éditeur\n[Other Group]\nName=Other\n";
    struct Case {
        const char* locale;
        const char* name;
    } cases[] = {
        {"", "Editor"},         {"C", "Editor"},           {"de_DE.UTF-8", "Bearbeiter"},
        {"de_AT", "Editierer"}, {"sr_RS@latin", "Urednik"}, {"fr_FR.UTF-8", "Éditeur"},
        {"fr_CA", "Editor"},    {"es_ES.UTF-8", "Editor"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(names, c.locale).name, c.name) << c.locale;
    // Escapes of string values; blanks around "=" do not count.
    EXPECT_EQ(parse("[Desktop Entry]\nName = A\\sb\\\\c \n").name, "A b\\c");
}

TEST(DesktopEntry, MalformedFilesAreRefusedWithAReason) {
    const char* bad[] = {
        "[Desktop Entry]\nName=A\nthis line has no equals sign\nExec=a\n",
        "[Other]\nName=A\n[Desktop Entry]\nName=B\n",
        "Name=A\n[Desktop Entry]\n",
        "[Desktop Entry\nName=A\n",
        "[Desktop Entry]\nNa me=A\n",
        "[Desktop Entry]\nName[de=A\n",
        "",
    };
    for (const char* text : bad) {
        auto parsed = devhost::parseDesktopEntry(text, "");
        EXPECT_FALSE(parsed.entry) << text;
        EXPECT_FALSE(parsed.error.empty()) << text;
    }
    std::string withNul = kEntry + "Exec=a";
    withNul += '\0';
    EXPECT_FALSE(devhost::parseDesktopEntry(withNul, "").entry);
}

struct WithPrograms : ::testing::Test {
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    std::string bin = root.path + "/bin";
    std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    void SetUp() override {
        for (const char* name : {"prog", "my prog", "other"}) {
            kwtest::writeHostFile(bin + "/" + name, "#!/bin/sh\n");
            chmod((bin + "/" + name).c_str(), 0755);
        }
        kwtest::writeHostFile(bin + "/plain", "not executable");
        setenv("PATH", ("relative:" + bin).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", savedPath.c_str(), 1);
        kwtest::removeDeviceRoot(root);
    }
};

TEST_F(WithPrograms, MenusShowApplicationsForThisDesktopWhoseTryExecIsFound) {
    struct Case {
        std::string keys;
        const char* desktops;
        bool shown;
    } cases[] = {
        {"", "", true},
        {"NoDisplay=true\n", "", false},
        {"NoDisplay=false\n", "", true},
        {"Hidden=true\n", "", false},
        {"OnlyShowIn=GNOME;KDE;\n", "XFCE", false},
        {"OnlyShowIn=GNOME;KDE;\n", "ubuntu:GNOME", true},
        {"OnlyShowIn=GNOME;\n", "", false},
        {"NotShowIn=KDE;\n", "KDE", false},
        {"NotShowIn=KDE;\n", "GNOME", true},
        {"TryExec=prog\n", "", true},
        {"TryExec=" + std::string("/nonexistent/prog") + "\n", "", false},
        {"TryExec=missing\n", "", false},
        {"TryExec=plain\n", "", false},
    };
    for (const auto& c : cases) {
        DesktopEntry e = parse(kEntry + "Exec=prog\n" + c.keys);
        std::string why;
        EXPECT_EQ(devhost::menuShows(e, c.desktops, devhost::findProgram, &why), c.shown) << c.keys << c.desktops;
        EXPECT_EQ(why.empty(), c.shown) << why;
    }
    for (const char* type : {"Type=Link\n", "Type=Directory\n", ""}) {
        DesktopEntry e = parse(std::string("[Desktop Entry]\nName=A\nExec=prog\n") + type);
        EXPECT_FALSE(devhost::menuShows(e, "", devhost::findProgram)) << type;
    }
}

TEST_F(WithPrograms, ExecGivesTheAbsoluteProgramAndItsArguments) {
    struct Case {
        const char* exec;  // as written in the file
        std::vector<std::string> command;
    } cases[] = {
        {"prog", {bin + "/prog"}},
        {"prog %U", {bin + "/prog"}},
        {"prog --file=%f -n %i %c %k x", {bin + "/prog", "--file=", "-n", "x"}},
        {"prog 100%% done", {bin + "/prog", "100%", "done"}},
        {"\"my prog\" \"two words\"", {bin + "/my prog", "two words"}},
        {R"(prog "say \\"hi\\"" "a\\\\b" "\\$HOME" "\\`x\\`")", {bin + "/prog", "say \"hi\"", "a\\b", "$HOME", "`x`"}},
        {R"(prog "a\\\\\\\\b")", {bin + "/prog", "a\\\\b"}},
        {"prog  a\\sb  \"\"", {bin + "/prog", "a", "b", ""}},
        {"/bin/sh -c \"echo 'x y'; exit\"", {"/bin/sh", "-c", "echo 'x y'; exit"}},
    };
    for (const auto& c : cases) {
        DesktopEntry e = parse(kEntry + "Exec=" + c.exec + "\n");
        auto parsed = devhost::execCommand(e, devhost::findProgram);
        ASSERT_TRUE(parsed.command) << c.exec << ": " << parsed.error;
        std::vector<std::string> got{parsed.command->program};
        got.insert(got.end(), parsed.command->arguments.begin(), parsed.command->arguments.end());
        EXPECT_EQ(got, c.command) << c.exec;
    }
}

TEST_F(WithPrograms, TerminalProgramsRunInTheDesktopsTerminal) {
    DesktopEntry e = parse(kEntry + "Exec=prog a\nTerminal=true\n");
    EXPECT_FALSE(devhost::execCommand(e, devhost::findProgram).command) << "no terminal installed";
    kwtest::writeHostFile(bin + "/xterm", "#!/bin/sh\n");
    chmod((bin + "/xterm").c_str(), 0755);
    auto parsed = devhost::execCommand(e, devhost::findProgram);
    ASSERT_TRUE(parsed.command) << parsed.error;
    EXPECT_EQ(parsed.command->program, bin + "/xterm");
    EXPECT_EQ(parsed.command->arguments, (std::vector<std::string>{"-e", bin + "/prog", "a"}));
}

TEST_F(WithPrograms, UnusableExecIsRefusedWithAReason) {
    for (const char* keys : {"", "Exec=\n", "Exec=%U\n", "Exec=bin/prog a\n", "Exec=./prog\n",
                             "Exec=missing a\n", "Exec=plain\n", "Exec=prog \"open\n"}) {
        auto parsed = devhost::execCommand(parse(kEntry + keys), devhost::findProgram);
        EXPECT_FALSE(parsed.command) << keys;
        EXPECT_FALSE(parsed.error.empty()) << keys;
    }
    // The entry is not shown when its Exec is "relative" even if PATH holds such a folder.
    EXPECT_EQ(devhost::findProgram("relative/prog"), "");
}

TEST(ShortcutText, ArgumentsSurviveTheShortcutFile) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"-e", "top"},
        {"two words", "a\"quote", "back\\slash", "$HOME", "`cmd`", "semi;colon", "it's"},
        {"", "after an empty one"},
        {"tab\there", "100%", "#hash", "(paren)"},
    };
    for (const auto& words : cases) {
        std::u16string args;
        for (char c : plat::quoteWords(words)) args += static_cast<char16_t>(static_cast<unsigned char>(c));
        auto bytes = plat::formatShortcut(u"/opt/My Apps/prog", args);
        ASSERT_TRUE(bytes);
        auto shortcut = plat::parseShortcut(*bytes);
        ASSERT_TRUE(shortcut);
        EXPECT_EQ(shortcut->target, u"/opt/My Apps/prog");
        std::string back(shortcut->arguments.begin(), shortcut->arguments.end());
        EXPECT_EQ(plat::splitQuotedWords(back), words) << back;
    }
    // "NN" is the length of what follows "#".
    EXPECT_EQ(plat::formatShortcut(u"/usr/bin/xterm", u"-e top"), "21#/usr/bin/xterm -e top\r\n");
}

TEST(ShortcutText, WhatCannotBeReadBackIsNotWritten) {
    EXPECT_FALSE(plat::formatShortcut(u"", u""));
    EXPECT_FALSE(plat::formatShortcut(u"/a\"b", u""));
    EXPECT_FALSE(plat::formatShortcut(u"/bin/x", u"line\nbreak"));
    EXPECT_FALSE(plat::formatShortcut(u"/bin/x", u"\u4e2d"));  // not Latin-1
    EXPECT_FALSE(plat::formatShortcut(u"/bin/x", std::u16string(5000, u'a')));
    EXPECT_TRUE(plat::formatShortcut(u"/bin/x", u"caf\u00e9"));
    EXPECT_FALSE(plat::splitQuotedWords("a \"unclosed"));
}

}  // namespace
