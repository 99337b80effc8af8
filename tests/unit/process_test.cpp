// Processes and libraries: the command line, program and library lookup, shortcuts and
// documents, the configured reboot command, time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "plat/hotkey.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/shortcut.h"
#include "plat/text.h"
#include "support/device_root.h"
#include "support/process.h"

namespace {

// Starts programs, opens documents and loads libraries through the platform layer, mostly against
// a throwaway device root. The Process tests put scripts, shortcuts and registry values under that
// root, call the platform, and read what the started script wrote to out.txt. The script writes
// "count|first argument", so one string shows both how the command line was split and what
// arrived. A start can return before the script has written, so awaitOutput polls for the file and
// then deletes it. The tests for the command line, exports, time and the message box use no device
// root.
TEST(CommandLine, ArgumentsAreJoinedWithBlanks) {
    struct Case {
        std::vector<const char*> argv;
        std::u16string expected;
    };
    // The first word, the program's own name, is dropped and the rest are joined with one blank:
    // "\My" and "Documents\a.mac" come back as the single path \My Documents\a.mac.
    const Case cases[] = {
        {{"keyRouter"}, u""},
        {{"macroplay", "\\My Documents\\keyWarden\\my macro.mac"}, u"\\My Documents\\keyWarden\\my macro.mac"},
        {{"macroplay", "\\My", "Documents\\a.mac"}, u"\\My Documents\\a.mac"},
        {{"rotate", "Grüße"}, u"Grüße"},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv;
        // The cast only fits the literals to main's char** form. Writing through these pointers
        // would be undefined behaviour.
        for (const char* a : c.argv) argv.push_back(const_cast<char*>(a));
        plat::initCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(plat::getCommandLine(), c.expected);
    }
}

struct Process : ::testing::Test {
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    std::string out;
    void SetUp() override {
        // Set before the script is written, because the path is pasted into the script's text.
        out = root.path + "/out.txt";
        // A program that writes how many arguments it got and the first one.
        writeScript("/Windows/echoargs.exe", "printf '%s|%s' \"$#\" \"$1\" > '" + out + "'");
    }
    void TearDown() override { kwtest::removeDeviceRoot(root); }
    // rel starts with a slash and is appended to the root's host path. The execute bit is needed:
    // data.exe below is written without it and is refused.
    void writeScript(const std::string& rel, const std::string& body) {
        std::string path = root.path + rel;
        kwtest::writeHostFile(path, "#!/bin/sh\n" + body + "\n");
        chmod(path.c_str(), 0755);
    }
    std::string awaitOutput() {
        // Existence alone is not enough, since the shell's redirection creates the file empty
        // before printf fills it.
        kwtest::waitFor([&] { return std::filesystem::exists(out) && std::filesystem::file_size(out) > 0; }, 5000);
        std::string text = kwtest::readHostFile(out);
        // Without this, the next wait would end at once with the text of the previous start.
        std::filesystem::remove(out);
        return text;
    }
};

TEST_F(Process, TheChildGetsTheCommandLineWhole) {
    EXPECT_NE(plat::createProcess(u"echoargs.exe", u"a b  c"), 0u);
    // The count is 1 although the text has blanks: it was passed as one argument, with the double
    // blank kept.
    EXPECT_EQ(awaitOutput(), "1|a b  c");
    EXPECT_NE(plat::createProcess(u"\\WINDOWS\\EchoArgs.exe", u""), 0u);
    // An empty command line gives no argument at all, not one empty argument.
    EXPECT_EQ(awaitOutput(), "0|");
    // Started programs are never left as our zombies.
    errno = 0;
    // With no child left, waitpid fails with ECHILD. A return of 0 would mean a child still
    // running under the test, a positive number one that had ended unreaped.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(Process, ProgramsAreFoundByTheLookupRules) {
    std::filesystem::rename(root.path + "/Windows/echoargs.exe", root.path + "/Windows/notes");
    EXPECT_NE(plat::createProcess(u"notes.exe", u"x"), 0u);  // also without ".exe"
    EXPECT_EQ(awaitOutput(), "1|x");
    EXPECT_NE(plat::createProcess(u"true.exe", u""), 0u);  // on PATH
    EXPECT_EQ(plat::createProcess(u"powerg.exe", u""), 0u);
    EXPECT_EQ(plat::createProcess(u"Windows\\notes", u""), 0u);  // relative
    kwtest::writeHostFile(root.path + "/Windows/data.exe", "not executable");
    EXPECT_EQ(plat::createProcess(u"data.exe", u""), 0u);
}

TEST_F(Process, ShortcutsStartTheirTargetWithArguments) {
    kwtest::writeHostFile(root.path + "/Windows/Start Menu/Echo.lnk", "24#\\Windows\\echoargs.exe hello  world\r\n");
    EXPECT_TRUE(plat::shellExecute(u"\\Windows\\Start Menu\\echo.lnk", u""));
    // The line end is cut from the shortcut's text, while the double blank inside the arguments
    // stays.
    EXPECT_EQ(awaitOutput(), "1|hello  world");
    kwtest::writeHostFile(root.path + "/Windows/q.lnk", "30#\"\\Windows\\echoargs.exe\"");
    // The quotes around the target are taken off, and the caller's "p" is passed on, as this
    // shortcut has no arguments of its own.
    EXPECT_TRUE(plat::shellExecute(u"\\Windows\\q.lnk", u"p"));
    EXPECT_EQ(awaitOutput(), "1|p");
    kwtest::writeHostFile(root.path + "/Windows/loop.lnk", "16#\\Windows\\loop.lnk");
    // A shortcut that leads back to itself must end in a refusal, not in endless following.
    EXPECT_FALSE(plat::shellExecute(u"\\Windows\\loop.lnk", u""));
    kwtest::writeHostFile(root.path + "/Windows/bad.lnk", "no hash here");
    EXPECT_FALSE(plat::shellExecute(u"\\Windows\\bad.lnk", u""));
}

TEST_F(Process, ShortcutsToHostProgramsPassEachArgumentOnItsOwn) {
    // A program named by its host path is a desktop program: it gets its arguments as words.
    std::string program = root.path + "/Windows/echoargs.exe";
    auto bytes = plat::formatShortcut(plat::fromUtf8(program),
                                      plat::fromUtf8(plat::quoteWords({"two words", "it's \"x\"", "$HOME"})));
    ASSERT_TRUE(bytes);
    kwtest::writeHostFile(root.path + "/Windows/Start Menu/Programs/Host.lnk", *bytes);
    EXPECT_TRUE(plat::shellExecute(u"\\Windows\\Start Menu\\Programs\\Host.lnk", u""));
    // A count of 3 shows that neither the blank in the first word nor the quotes in the second
    // split or merged words.
    EXPECT_EQ(awaitOutput(), "3|two words");
    kwtest::writeHostFile(root.path + "/Windows/open.lnk", "1#" + program + " \"unclosed\r\n");
    // Text with an open quote cannot be divided into words, so nothing is started.
    EXPECT_FALSE(plat::shellExecute(u"\\Windows\\open.lnk", u""));
}

TEST_F(Process, DocumentsOpenWithTheConfiguredOpener) {
    plat::RegKey key;
    ASSERT_TRUE(plat::regCreateKey(plat::RegRoot::localMachine, u"Platform", key));
    ASSERT_TRUE(plat::regSetString(key, u"Opener", plat::fromUtf8(root.path + "/Windows/echoargs.exe")));
    kwtest::writeHostFile(root.path + "/My Documents/a; rm -rf x.txt", "doc");
    EXPECT_TRUE(plat::shellExecute(u"\\my documents\\A; rm -rf x.txt", u""));
    // The opener receives the host path with the spelling found on disk, although the request used
    // another case. The semicolon and blanks stay inside one argument, which a shell line would
    // have split.
    EXPECT_EQ(awaitOutput(), "1|" + root.path + "/My Documents/a; rm -rf x.txt");
    EXPECT_FALSE(plat::shellExecute(u"\\My Documents\\missing.txt", u""));
}

TEST_F(Process, SoftResetRunsOnlyAConfiguredCommand) {
    // Nothing is configured yet, so there must be no built-in command to fall back on.
    EXPECT_FALSE(plat::softReset());
    plat::RegKey key;
    ASSERT_TRUE(plat::regCreateKey(plat::RegRoot::localMachine, u"Platform", key));
    ASSERT_TRUE(plat::regSetString(key, u"RebootCommand", plat::fromUtf8(root.path + "/Windows/echoargs.exe now")));
    ASSERT_TRUE(plat::regSetString(key, u"OEMInfo", u"Linux handheld"));
    EXPECT_TRUE(plat::softReset());
    // The configured text holds program and argument together; "now" arrives as the one argument.
    EXPECT_EQ(awaitOutput(), "1|now");
    EXPECT_EQ(plat::getOemInfo(), u"Linux handheld");
}

TEST_F(Process, LibrariesAreFoundByTheNameRules) {
    // The platform's own library lies in the build's lib folder, beside bin.
    plat::Module own = plat::loadLibrary(u"kwplatform.dll");
    ASSERT_NE(own, nullptr);
    // This is the mangled name of plat::getTickCount(), under which a C++ compiler exports it
    // here. Renaming the function or giving it parameters changes the symbol.
    EXPECT_NE(plat::getProcAddress(own, "_ZN4plat12getTickCountEv"), nullptr);
    plat::freeLibrary(own);

    kwtest::makeFolders(root.path + "/Windows");
    // A copy of a real library, so that loading can succeed. Its name lets "touchDrv.dll" be found
    // only by adding "lib" and changing the ending.
    std::filesystem::copy_file(kwtest::libPath("libkwplatform.so"), root.path + "/Windows/libtouchDrv.so");
    plat::Module drv = plat::loadLibrary(u"touchDrv.dll");
    EXPECT_NE(drv, nullptr);
    plat::freeLibrary(drv);
    plat::Module byPath = plat::loadLibrary(u"\\windows\\LIBTOUCHDRV.SO");
    EXPECT_NE(byPath, nullptr);
    plat::freeLibrary(byPath);

    EXPECT_EQ(plat::loadLibrary(u"missing.dll"), nullptr);
    // The file exists there, but a path relative to a folder is refused, as it is for programs.
    EXPECT_EQ(plat::loadLibrary(u"Windows\\libtouchDrv.so"), nullptr);
    kwtest::writeHostFile(root.path + "/Windows/broken.dll", "not a library");
    EXPECT_EQ(plat::loadLibrary(u"broken.dll"), nullptr);
}

TEST(CoreDll, ExportsUnregisterFunc1ByName) {
    for (const char16_t* name : {u"coredll.dll", u"COREDLL.DLL"}) {
        plat::Module core = plat::loadLibrary(name);
        ASSERT_NE(core, nullptr);
        // The addresses are compared, so the export has to be the same function that C++ callers
        // reach.
        EXPECT_EQ(plat::getProcAddress(core, "UnregisterFunc1"), reinterpret_cast<void*>(&plat::unregisterFunc1));
        EXPECT_EQ(plat::getProcAddress(core, "RegisterHotKey"), nullptr);
        plat::freeLibrary(core);
    }
}

TEST(Time, TicksFollowSleepsAndTheClockIsSane) {
    std::uint32_t before = plat::getTickCount();
    plat::sleep(50);
    std::uint32_t elapsed = plat::getTickCount() - before;  // unsigned: correct across the wrap
    EXPECT_GE(elapsed, 50u);
    EXPECT_LT(elapsed, 10000u);
    plat::LocalTime t = plat::getLocalTime();
    EXPECT_GE(t.year, 2020);
    EXPECT_TRUE(t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31);
    EXPECT_TRUE(t.milliseconds >= 0 && t.milliseconds < 1000);
    EXPECT_EQ(plat::getSpecialFolderPath(plat::CSIDL_STARTMENU), u"\\Windows\\Start Menu");
    EXPECT_EQ(plat::getSpecialFolderPath(5), u"");
}

TEST(MessageBox, FailsWithoutADisplay) {
    const char* display = std::getenv("DISPLAY");
    // Copied because the pointer from getenv may no longer be valid once the variable is removed.
    std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    EXPECT_EQ(plat::messageBox(u"text", u"keyWarden", 0), 0);
    // Tests the pointer and not the text, so a variable that was set but empty is put back as
    // empty.
    if (display) setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
