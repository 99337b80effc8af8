// Desktop entries as a menu reads them, and the quoting that carries Exec's arguments through
// a shortcut file to the started program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "desktop_apps.h"
#include "desktop_entry.h"
#include "plat/shortcut.h"
#include "support/device_root.h"

namespace {

using plat::DesktopEntry;

// A failed parse is recorded with EXPECT, because ASSERT cannot be used in a function that returns
// a value. The caller then goes on with a default entry, so look at the first failure printed;
// later ones may only follow from it.
DesktopEntry parse(const std::string& text, const std::string& locale = "") {
    auto parsed = plat::parseDesktopEntry(text, locale);
    EXPECT_TRUE(parsed.entry) << parsed.error << "\n" << text;
    return parsed.entry.value_or(DesktopEntry{});
}

// Ends in a newline and has a single group, so a test can append "Key=value\n" lines and they land
// inside [Desktop Entry].
const std::string kEntry = "[Desktop Entry]\nType=Application\nName=Editor\n";

TEST(DesktopEntry, NameFollowsTheLocale) {
    // Mixes CR LF and LF line ends, a comment and a blank line before the group, and a second
    // group whose Name must not replace the first one's.
    const std::string names =
        "# comment\n\n[Desktop Entry]\r\nName=Editor\r\nName[de]=Bearbeiter\nName[de_AT]=Editierer\n"
        "Name[sr@latin]=Urednik\nName[fr_FR]=Éditeur\n[Other Group]\nName=Other\n";
    // The encoding after "." is dropped and the lookup goes from the fuller name to the plainer:
    // de_DE.UTF-8 has no Name[de_DE] and takes Name[de], while sr_RS@latin loses its country and
    // takes Name[sr@latin]. A country is not swapped for another, so fr_CA passes over Name[fr_FR]
    // and gets the plain Name.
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
    // In order: a line without "=", another group ahead of [Desktop Entry], a key before any
    // group, an unclosed group header, a blank inside a key, an unclosed locale bracket, and empty
    // text.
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
        auto parsed = plat::parseDesktopEntry(text, "");
        EXPECT_FALSE(parsed.entry) << text;
        EXPECT_FALSE(parsed.error.empty()) << text;
    }
    std::string withNul = kEntry + "Exec=a";
    // The NUL is appended as a char because a string literal added to a std::string ends at its
    // first NUL.
    withNul += '\0';
    EXPECT_FALSE(plat::parseDesktopEntry(withNul, "").entry);
    // The size bound: a file at it is read, one byte more is not.
    std::string big = kEntry + "Exec=a\n";
    // Fills up to the bound exactly: with a bound of 100 and 50 bytes so far, 49 "#" and the
    // newline make 100. The filler is a comment line, so the size alone decides the result.
    big += std::string(plat::kMaxEntryBytes - big.size() - 1, '#') + "\n";
    EXPECT_TRUE(plat::parseDesktopEntry(big, "").entry);
    EXPECT_FALSE(plat::parseDesktopEntry(big + "#", "").entry);
}

struct WithPrograms : ::testing::Test {
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    std::string bin = root.path + "/bin";
    // Copied into a string before SetUp runs, since the pointer from getenv may not outlive the
    // setenv there. The members are initialised in the order written, so root must stay ahead of
    // bin.
    std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    void SetUp() override {
        for (const char* name : {"prog", "my prog", "other"}) {
            kwtest::writeHostFile(bin + "/" + name, "#!/bin/sh\n");
            // The execute bit is what separates these three from "plain" below, which exists in
            // the same folder but must not be found as a program.
            chmod((bin + "/" + name).c_str(), 0755);
        }
        kwtest::writeHostFile(bin + "/plain", "not executable");
        // Replaces PATH rather than extending it, so programs installed on the host, a terminal
        // for instance, cannot change a result. The relative folder in front must be passed over
        // by the search.
        setenv("PATH", ("relative:" + bin).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", savedPath.c_str(), 1);
        kwtest::removeDeviceRoot(root);
    }
};

TEST_F(WithPrograms, MenusShowApplicationsForThisDesktopWhoseTryExecIsFound) {
    // The keys are appended to a valid application entry. The desktops string is a colon-separated
    // list in which one match is enough: "ubuntu:GNOME" satisfies OnlyShowIn=GNOME;KDE; through
    // its second name, while an empty list satisfies no OnlyShowIn.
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
        EXPECT_EQ(plat::menuShows(e, c.desktops, plat::findProgram, &why), c.shown) << c.keys << c.desktops;
        // The reason is filled in exactly when the entry is not shown.
        EXPECT_EQ(why.empty(), c.shown) << why;
    }
    for (const char* type : {"Type=Link\n", "Type=Directory\n", ""}) {
        // Built without kEntry, which already carries Type=Application. The last round has no Type
        // line at all and must be refused like the other two.
        DesktopEntry e = parse(std::string("[Desktop Entry]\nName=A\nExec=prog\n") + type);
        EXPECT_FALSE(plat::menuShows(e, "", plat::findProgram)) << type;
    }
}

TEST_F(WithPrograms, ExecGivesTheAbsoluteProgramAndItsArguments) {
    // Two layers of escapes are undone in turn, first those of string values, then those inside
    // Exec's quotes. Four backslashes in the file become two and then one, and eight end as two.
    // Because "\s" turns into a blank before the words are split, an unquoted a\sb gives two
    // arguments, a and b.
    struct Case {
        const char* exec;  // as written in the file
        // The program comes first, then its arguments. A field code standing alone leaves no
        // argument, one inside a word leaves the rest of it ("--file=%f" gives "--file="), "%%"
        // gives "%", and a quoted empty word stays as an empty argument.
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
        auto parsed = plat::execCommand(e, plat::findProgram);
        // Fatal, because the command is dereferenced on the next line.
        ASSERT_TRUE(parsed.command) << c.exec << ": " << parsed.error;
        std::vector<std::string> got{parsed.command->program};
        got.insert(got.end(), parsed.command->arguments.begin(), parsed.command->arguments.end());
        EXPECT_EQ(got, c.command) << c.exec;
    }
}

TEST_F(WithPrograms, TerminalProgramsRunInTheDesktopsTerminal) {
    DesktopEntry e = parse(kEntry + "Exec=prog a\nTerminal=true\n");
    // The fixture's PATH holds no terminal yet, and the program is not started without one. The
    // same entry succeeds once xterm exists, so the search has to happen on each call.
    EXPECT_FALSE(plat::execCommand(e, plat::findProgram).command) << "no terminal installed";
    kwtest::writeHostFile(bin + "/xterm", "#!/bin/sh\n");
    chmod((bin + "/xterm").c_str(), 0755);
    auto parsed = plat::execCommand(e, plat::findProgram);
    ASSERT_TRUE(parsed.command) << parsed.error;
    EXPECT_EQ(parsed.command->program, bin + "/xterm");
    // The program's absolute path and its arguments follow "-e" as separate words, not joined into
    // one command string.
    EXPECT_EQ(parsed.command->arguments, (std::vector<std::string>{"-e", bin + "/prog", "a"}));
}

TEST_F(WithPrograms, UnusableExecIsRefusedWithAReason) {
    // No Exec, an empty one, one that is only a field code, two relative paths, a name not on
    // PATH, a file without the execute bit, and an unclosed quote. parse() accepts all of these
    // entries, so the refusal has to come from execCommand.
    for (const char* keys : {"", "Exec=\n", "Exec=%U\n", "Exec=bin/prog a\n", "Exec=./prog\n",
                             "Exec=missing a\n", "Exec=plain\n", "Exec=prog \"open\n"}) {
        auto parsed = plat::execCommand(parse(kEntry + keys), plat::findProgram);
        EXPECT_FALSE(parsed.command) << keys;
        EXPECT_FALSE(parsed.error.empty()) << keys;
    }
    // The entry is not shown when its Exec is "relative" even if PATH holds such a folder.
    EXPECT_EQ(plat::findProgram("relative/prog"), "");
}

// The program of a window known only by its app_id: the Exec program of the desktop entry
// of that id, the first application folder holding it winning.
TEST_F(WithPrograms, AnAppIdNamesTheProgramOfItsDesktopEntry) {
    std::string home = root.path + "/home", shared = root.path + "/shared";
    std::string savedHome = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    std::string savedDirs = std::getenv("XDG_DATA_DIRS") ? std::getenv("XDG_DATA_DIRS") : "";
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    // The relative folder is to be skipped, and the slash after the shared folder must not show up
    // doubled in the result.
    setenv("XDG_DATA_DIRS", ("relative:" + shared + "/").c_str(), 1);
    // The order matters: the user's folder comes first, and the lookups below depend on the first
    // holder of an id winning.
    EXPECT_EQ(plat::applicationFolders(),
              (std::vector<std::string>{home + "/applications", shared + "/applications"}));

    auto entry = [&](const std::string& dir, const std::string& id, const std::string& keys) {
        kwtest::writeHostFile(dir + "/applications/" + id + ".desktop", kEntry + keys);
    };
    entry(shared, "org.example.Editor", "Exec=prog %F\n");
    entry(home, "mine", "Exec=\"my prog\" --x\n");
    entry(shared, "mine", "Exec=other\n");
    entry(home, "gone", "Exec=prog\nHidden=true\n");
    entry(shared, "gone", "Exec=other\n");
    entry(shared, "broken", "Exec=prog \"open\n");
    entry(shared, "missing", "Exec=missing\n");
    entry(shared, "NoExec", "");
    // Lies one level above the applications folder and has a usable Exec, so "../outside" would
    // yield a program if the id were simply joined to the folder.
    kwtest::writeHostFile(shared + "/outside.desktop", kEntry + "Exec=prog\n");
    struct Case {
        std::string appId;
        std::string program;
    } cases[] = {
        {"org.example.Editor", bin + "/prog"},
        {"mine", bin + "/my prog"},  // the user's own entry hides the system's
        {"gone", ""},                // hidden means deleted, and hides the later one too
        {"org.example.editor", ""},  // ids are matched exactly
        {"nothing.here", ""},
        {"broken", ""},
        {"missing", ""},
        {"NoExec", ""},
        {"", ""},
        {"../outside", ""},  // a client's app_id never leaves the application folders
        {"..", ""},
        {std::string(300, 'a'), ""},
        {std::string("mi\nne"), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::desktopEntryProgram(c.appId), c.program) << c.appId;
    // Restored here because the fixture only looks after PATH. The checks above use EXPECT so that
    // a failure still reaches these lines; an ASSERT would return before them.
    setenv("XDG_DATA_HOME", savedHome.c_str(), 1);
    setenv("XDG_DATA_DIRS", savedDirs.c_str(), 1);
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
        // Widened through unsigned char so that a byte above 0x7F keeps its value: 0xFC becomes
        // U+00FC, where a signed char would give U+FFFC.
        for (char c : plat::quoteWords(words)) args += static_cast<char16_t>(static_cast<unsigned char>(c));
        // The target contains a blank, so the parser also has to tell where the target ends and
        // the arguments begin.
        auto bytes = plat::formatShortcut(u"/opt/My Apps/prog", args);
        ASSERT_TRUE(bytes);
        auto shortcut = plat::parseShortcut(*bytes);
        ASSERT_TRUE(shortcut);
        EXPECT_EQ(shortcut->target, u"/opt/My Apps/prog");
        std::string back(shortcut->arguments.begin(), shortcut->arguments.end());
        // Compares word lists rather than text, so empty words and the empty list must come back
        // as they went in.
        EXPECT_EQ(plat::splitQuotedWords(back), words) << back;
    }
    // "NN" is the length of what follows "#".
    EXPECT_EQ(plat::formatShortcut(u"/usr/bin/xterm", u"-e top"), "21#/usr/bin/xterm -e top\r\n");
}

TEST(ShortcutText, WhatCannotBeReadBackIsNotWritten) {
    EXPECT_FALSE(plat::formatShortcut(u"", u""));
    // A quote is refused in the target only; in the arguments it is allowed, as the test above
    // shows.
    EXPECT_FALSE(plat::formatShortcut(u"/a\"b", u""));
    EXPECT_FALSE(plat::formatShortcut(u"/bin/x", u"line\nbreak"));
    EXPECT_FALSE(plat::formatShortcut(u"/bin/x", u"\u4e2d"));  // not Latin-1
    EXPECT_FALSE(plat::formatShortcut(u"/bin/x", std::u16string(5000, u'a')));
    // U+00E9 is within Latin-1, unlike the character refused above.
    EXPECT_TRUE(plat::formatShortcut(u"/bin/x", u"caf\u00e9"));
    EXPECT_FALSE(plat::splitQuotedWords("a \"unclosed"));
}

}  // namespace
