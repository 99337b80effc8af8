// Files: share modes across processes, the three dispositions, moves, read-only mappings and
// the listing order.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "plat/files.h"
#include "support/device_root.h"

namespace {

using plat::Access;
using plat::Disposition;
using plat::Share;

// Exercises the file layer on a temporary device root, where device paths such as \log.txt are
// mapped to host files. Tests prepare and inspect content through host(), while the calls under
// test take the device path, so each side checks the other. Where a share mode must hold between
// processes, a forked child tries the second open and reports through its exit status. The root is
// made anew for each test and removed in TearDown, so no file carries over.
struct Files : ::testing::Test {
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    void TearDown() override { kwtest::removeDeviceRoot(root); }
    std::string host(const std::string& device) { return kwtest::hostFile(root, device); }
};

// Opens the file in a separate process and reports whether that open succeeded.
bool opensInOtherProcess(std::u16string_view path, Access access, Share share, Disposition disposition) {
    // The child inherits the parent's open files, so the holder's lock has to stand against a
    // fresh open made in another process.
    pid_t pid = fork();
    if (pid == 0) {
        plat::File f = plat::createFile(path, access, share, disposition);
        // _exit skips the test framework's cleanup, which belongs to the parent alone. The exit
        // also closes the child's file, so a successful open here holds nothing once waitpid
        // returns.
        _exit(plat::isValid(f) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that died from a signal counts as not having opened the file.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A short write counts as failure, even when the call itself reports success.
bool writeAll(plat::File f, const std::string& bytes) {
    std::size_t written = 0;
    return plat::writeFile(f, bytes.data(), bytes.size(), &written) && written == bytes.size();
}

TEST_F(Files, ShareModesHoldAcrossProcesses) {
    kwtest::writeHostFile(host("\\log.txt"), "x");
    struct Case {
        Share first;
        Share second;
        bool secondOpens;
    };
    // Only the pair in which both sides share reading lets the second open through; one side
    // asking for none is enough to refuse it, whichever came first.
    const Case cases[] = {
        {Share::none, Share::none, false},
        {Share::none, Share::read, false},
        {Share::read, Share::none, false},
        {Share::read, Share::read, true},
    };
    for (const auto& c : cases) {
        plat::File f = plat::createFile(u"\\log.txt", Access::readWrite, c.first, Disposition::openExisting);
        ASSERT_TRUE(plat::isValid(f));
        EXPECT_EQ(opensInOtherProcess(u"\\log.txt", Access::read, c.second, Disposition::openExisting),
                  c.secondOpens);
        plat::closeFile(f);
        EXPECT_FALSE(plat::isValid(f));
        // The same open succeeds once the holder has closed, which shows that the refusal came
        // from the holder and not from the path or the mode.
        EXPECT_TRUE(opensInOtherProcess(u"\\log.txt", Access::read, c.second, Disposition::openExisting));
    }
}

TEST_F(Files, CreateAlwaysLeavesALockedFileWhole) {
    kwtest::writeHostFile(host("\\default.cfg"), "1keep");
    plat::File holder = plat::createFile(u"\\default.cfg", Access::read, Share::none, Disposition::openExisting);
    ASSERT_TRUE(plat::isValid(holder));
    // createAlways empties the file, so the lock has to be checked before the truncation. Were it
    // the other way round, the open would still fail but "1keep" would already be gone.
    EXPECT_FALSE(opensInOtherProcess(u"\\default.cfg", Access::write, Share::none, Disposition::createAlways));
    EXPECT_EQ(kwtest::readHostFile(host("\\default.cfg")), "1keep");
    plat::closeFile(holder);
}

TEST_F(Files, DispositionsCreateKeepOrTruncate) {
    EXPECT_FALSE(plat::isValid(plat::createFile(u"\\a.txt", Access::read, Share::read, Disposition::openExisting)));
    EXPECT_FALSE(std::filesystem::exists(host("\\a.txt")));

    plat::File f = plat::createFile(u"\\a.txt", Access::write, Share::none, Disposition::openAlways);
    ASSERT_TRUE(plat::isValid(f));
    EXPECT_TRUE(writeAll(f, "hello"));
    plat::closeFile(f);

    // The other spelling must find the same file, and openAlways must keep its five bytes. After
    // seekToEnd the six bytes of " world" land behind them, which makes the eleven of "hello
    // world".
    f = plat::createFile(u"\\A.TXT", Access::write, Share::none, Disposition::openAlways);
    ASSERT_TRUE(plat::isValid(f));
    EXPECT_EQ(plat::fileSize(f), 5);
    EXPECT_TRUE(plat::seekToEnd(f));
    EXPECT_TRUE(writeAll(f, " world"));
    EXPECT_TRUE(plat::flushFile(f));
    plat::closeFile(f);
    EXPECT_EQ(kwtest::readHostFile(host("\\a.txt")), "hello world");

    f = plat::createFile(u"\\a.txt", Access::readWrite, Share::none, Disposition::createAlways);
    ASSERT_TRUE(plat::isValid(f));
    EXPECT_EQ(plat::fileSize(f), 0);
    plat::closeFile(f);

    // A folder, or a file in a missing folder, is not a file.
    kwtest::makeFolders(host("\\dir"));
    EXPECT_FALSE(plat::isValid(plat::createFile(u"\\dir", Access::read, Share::read, Disposition::openExisting)));
    EXPECT_FALSE(plat::isValid(plat::createFile(u"\\nodir\\x", Access::write, Share::none, Disposition::createAlways)));
}

TEST_F(Files, ReadStopsAtTheEnd) {
    kwtest::writeHostFile(host("\\r.bin"), "abc");
    plat::File f = plat::createFile(u"\\r.bin", Access::read, Share::read, Disposition::openExisting);
    char buf[10];
    // Starts at a value that no read of this file can give, so a count left unwritten would show.
    std::size_t got = 99;
    EXPECT_TRUE(plat::readFile(f, buf, sizeof buf, &got));
    EXPECT_EQ(got, 3u);
    // Reading at the end succeeds with a count of 0, so a caller must look at the count to stop;
    // false is kept for real failures such as the closed file below.
    EXPECT_TRUE(plat::readFile(f, buf, sizeof buf, &got));
    EXPECT_EQ(got, 0u);
    plat::closeFile(f);
    EXPECT_FALSE(plat::readFile(f, buf, sizeof buf, &got));
}

TEST_F(Files, MoveReplacesOnlyWhenAsked) {
    kwtest::writeHostFile(host("\\d\\newMacro.mac"), "new");
    kwtest::writeHostFile(host("\\d\\old.mac"), "old");
    // OLD.mac already exists as old.mac, so the move is refused. Both files must survive that,
    // since the next call moves the same source again.
    EXPECT_FALSE(plat::moveFile(u"\\d\\newMacro.mac", u"\\d\\OLD.mac", false));
    EXPECT_EQ(kwtest::readHostFile(host("\\d\\old.mac")), "old");
    EXPECT_TRUE(plat::moveFile(u"\\d\\newMacro.mac", u"\\d\\OLD.mac", true));
    EXPECT_EQ(kwtest::readHostFile(host("\\d\\old.mac")), "new");
    EXPECT_FALSE(plat::fileExists(u"\\d\\newMacro.mac"));
    EXPECT_TRUE(plat::moveFile(u"\\d\\old.mac", u"\\d\\Renamed.mac", false));
    EXPECT_TRUE(plat::fileExists(u"\\d\\renamed.MAC"));

    // Another letter case of the same name renames the file itself, whether or not replacing
    // was allowed; the same spelling is no rename.
    EXPECT_TRUE(plat::moveFile(u"\\d\\renamed.mac", u"\\D\\RENAMED.mac", false));
    // The host path is spelled exactly, so it shows the name really stored on disk, which the
    // case-blind device path could not.
    EXPECT_EQ(kwtest::readHostFile(host("\\d\\RENAMED.mac")), "new");
    EXPECT_FALSE(std::filesystem::exists(host("\\d\\Renamed.mac")));
    EXPECT_TRUE(plat::moveFile(u"\\d\\RENAMED.mac", u"\\d\\Renamed.mac", true));
    EXPECT_EQ(kwtest::readHostFile(host("\\d\\Renamed.mac")), "new");
    EXPECT_FALSE(plat::moveFile(u"\\d\\Renamed.mac", u"\\d\\Renamed.mac", false));
    EXPECT_EQ(kwtest::readHostFile(host("\\d\\Renamed.mac")), "new");
}

TEST_F(Files, FoldersAndFilesAreTold) {
    EXPECT_TRUE(plat::createFolder(u"\\My Documents"));
    // A name that differs only in case is the same folder, so creating it again fails.
    EXPECT_FALSE(plat::createFolder(u"\\my documents"));
    EXPECT_TRUE(plat::folderExists(u"\\MY DOCUMENTS"));
    EXPECT_FALSE(plat::fileExists(u"\\My Documents"));
    // deleteFile must leave folders alone, even an empty one like this.
    EXPECT_FALSE(plat::deleteFile(u"\\My Documents"));
    EXPECT_TRUE(plat::folderExists(u"\\My Documents"));
}

TEST_F(Files, MappingCopiesTheWholeFile) {
    kwtest::writeHostFile(host("\\kwShortcuts.txt"), "Notes\xA7\\Windows\\notes.exe\r\n");
    plat::Mapping m = plat::mapFileReadOnly(u"\\kwshortcuts.txt");
    ASSERT_TRUE(plat::isValid(m));
    // The length comes from m.size, so a missing or an extra byte would fail the comparison, and
    // the byte 0xA7 has to arrive unconverted.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data), m.size), "Notes\xA7\\Windows\\notes.exe\r\n");
    // The bytes stay readable whatever happens to the file meanwhile.
    std::filesystem::resize_file(host("\\kwShortcuts.txt"), 0);
    // With a live mapping of the file, touching this byte after the truncation would raise SIGBUS;
    // the copy still holds it.
    EXPECT_EQ(m.data[m.size - 1], '\n');
    plat::unmapFile(m);
    EXPECT_FALSE(plat::isValid(m));

    EXPECT_FALSE(plat::isValid(plat::mapFileReadOnly(u"\\kwShortcuts.txt")));  // now empty
    EXPECT_FALSE(plat::isValid(plat::mapFileReadOnly(u"\\missing.txt")));
}

TEST_F(Files, ListingOrderIgnoresCase) {
    for (const char* name : {"b.cfg", "C.cfg", "A.cfg", "a2.cfg"}) kwtest::writeHostFile(host("\\k\\") + name, "");
    kwtest::makeFolders(host("\\k\\Macros"));
    std::vector<plat::FolderEntry> entries;
    ASSERT_TRUE(plat::listFolder(u"\\K\\*", entries));
    std::vector<std::u16string> names;
    for (const auto& e : entries) names.push_back(e.name);
    // The full stop sorts before the digit 2, so A.cfg precedes a2.cfg. A plain byte comparison
    // would put C.cfg ahead of a2.cfg and b.cfg.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"A.cfg", u"a2.cfg", u"b.cfg", u"C.cfg", u"Macros"}));
    EXPECT_TRUE(entries.back().isFolder);
    EXPECT_FALSE(entries.front().isFolder);
    // A folder that is not there makes the call return false, rather than true with an empty list.
    EXPECT_FALSE(plat::listFolder(u"\\nothing", entries));
}

}  // namespace
