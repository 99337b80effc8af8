// The Start Menu mirror: names and the plan, the manifest, and whole syncs of fixture
// application folders into a device's Start Menu.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "mirror.h"
#include "plat/shortcut.h"
#include "plat/text.h"
#include "support/device_root.h"

namespace {

using devhost::MirrorCandidate;
using devhost::MirrorRecord;

// Checks the mirror in three layers. planMirror gets literal candidates, earlier records and the
// user's file names, and names() reduces its plan to file names in plan order. The manifest is
// written to text and read back with bad lines added. The Sync tests then write .desktop files
// below a temporary device root, run syncMirror and read the Programs folder from disk. There the
// Mirror object, the folder and the manifest carry over from one sync to the next, so the order of
// steps within a test matters.
std::vector<std::u16string> names(const devhost::MirrorPlan& plan) {
    std::vector<std::u16string> out;
    for (const auto& s : plan.shortcuts) out.push_back(s.fileName);
    return out;
}

// Separators and control characters each become one underscore, and a name made only of dots has
// its dots replaced, so no result can climb out of the folder. A name of blanks gives an empty
// base, which planMirror has to leave out.
TEST(MirrorPlan, NamesAreSafeFileNames) {
    struct Case {
        const char* name;
        std::u16string base;
    } cases[] = {
        {"Text Editor", u"Text Editor"},
        {"..\\..\\Windows\\evil", u".._.._Windows_evil"},
        {"../../etc/passwd", u".._.._etc_passwd"},
        {"..", u"__"},
        {".", u"_"},
        {"  padded  ", u"padded"},
        {"line\nbreak\ttab", u"line_break_tab"},
        {"   ", u""},
        {"Grüße", u"Grüße"},
    };
    for (const auto& c : cases) EXPECT_EQ(devhost::shortcutBaseName(c.name), c.base) << c.name;

    // Long names: cut at a character's end, within 200 units and, with ".lnk", 255 bytes.
    auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // ji is three UTF-8 bytes but one UTF-16 unit, smile four bytes and two units, so the byte
    // limit and the unit limit are reached at different lengths.
    const std::string ji = "\xe8\xa8\x88", smile = "\xf0\x9f\x98\x80", x(1, 'x');
    // With ".lnk" taking 4 of the 255 bytes, 251 remain for the base: 83 ji are 249 bytes and one
    // more would make 252. In the last case 82 ji and three blanks also make 249, so the cut falls
    // right after the blanks, which are then trimmed.
    struct Long {
        std::string name, base;
    } longs[] = {
        {times(x, 1000), times(x, 200)},
        {times(ji, 90), times(ji, 83)},             // 249 bytes
        {times(smile, 100), times(smile, 62)},      // 248 bytes
        {times(x, 199) + smile, times(x, 199)},     // a pair never split at the 200th unit
        {times(ji, 82) + "   " + times(ji, 9), times(ji, 82)},  // no blanks left at the cut
    };
    for (const auto& c : longs) EXPECT_EQ(plat::toUtf8(devhost::shortcutBaseName(c.name)), c.base) << c.name;
}

TEST(MirrorPlan, EntriesOfOneNameStayApartAndKeepTheirNames) {
    std::vector<MirrorCandidate> c = {{"b.desktop", "Editor", "/bin/b", {}},
                                      {"c.desktop", "Editor", "/bin/c", {}},
                                      {"d.desktop", "Other", "/bin/d", {"x y"}}};
    // With no earlier records and no user files, names go out in candidate order: the first Editor
    // gets the plain name, the second " (2)".
    auto plan = devhost::planMirror(c, {}, {});
    EXPECT_EQ(names(plan), (std::vector<std::u16string>{u"Editor.lnk", u"Editor (2).lnk", u"Other.lnk"}));
    // The number before # is the length of the command after it, without the line end: /bin/d, a
    // blank and the quoted argument are 6 + 1 + 5 = 12. The argument is quoted because it contains
    // a blank.
    EXPECT_EQ(plan.shortcuts[2].bytes, "12#/bin/d \"x y\"\r\n");

    // A new entry of the same Name that sorts first takes neither existing name.
    std::vector<MirrorRecord> previous;
    // The records tie each file name to an entry's id, which is how b.desktop and c.desktop keep
    // their names although a.desktop now comes before them.
    for (const auto& s : plan.shortcuts) previous.push_back({s.fileName, s.id, {}});
    c.insert(c.begin(), {"a.desktop", "Editor", "/bin/a", {}});
    plan = devhost::planMirror(c, previous, {});
    EXPECT_EQ(names(plan),
              (std::vector<std::u16string>{u"Editor (3).lnk", u"Editor.lnk", u"Editor (2).lnk", u"Other.lnk"}));

    // A renamed entry takes its new name; a user's file keeps its name, in any letter case.
    c[3].name = "Renamed";
    // previous still has no record for a.desktop, so it picks afresh: the plain name and (2) are
    // held by b and c, (3) is the user's, which leaves (4). The record of d.desktop says
    // Other.lnk, which no longer fits its Name, and Renamed.lnk is taken as well.
    plan = devhost::planMirror(c, previous, {u"editor (3).LNK", u"renamed.lnk"});
    EXPECT_EQ(names(plan),
              (std::vector<std::u16string>{u"Editor (4).lnk", u"Editor.lnk", u"Editor (2).lnk", u"Renamed (2).lnk"}));
}

TEST(MirrorPlan, EntriesThatCannotBeShortcutsAreLeftOutWithAReason) {
    // One entry for each ground of refusal: a command far too long, a name that is blank once
    // trimmed, and a CJK character in an argument. Such a character is fine in a file name, as the
    // ji cases show.
    std::vector<MirrorCandidate> c = {{"long.desktop", "Long", "/bin/x", {std::string(10000, 'a')}},
                                      {"blank.desktop", "  ", "/bin/x", {}},
                                      {"wide.desktop", "Wide", "/bin/x", {"\xe4\xb8\xad"}},
                                      {"ok.desktop", "Fine", "/bin/x", {}}};
    auto plan = devhost::planMirror(c, {}, {});
    EXPECT_EQ(names(plan), std::vector<std::u16string>{u"Fine.lnk"});
    ASSERT_EQ(plan.skipped.size(), 3u);
    for (const auto& s : plan.skipped) EXPECT_FALSE(s.reason.empty()) << s.id;
}

TEST(MirrorPlan, TheManifestReadsBackAndDropsWhatDoesNotParse) {
    std::vector<MirrorRecord> records = {{u"Editor.lnk", "a.desktop", {0x0123456789abcdefull}},
                                         {u"Grüße (2).lnk", "sub-b.desktop", {1, 2}}};
    std::string text = devhost::formatManifest(records);
    // The bad lines follow the formatted text directly, so that text must end with a line break or
    // the last record would run into "garbage". Most of them have a valid hash field, so that the
    // name "..", the slash or the empty id alone is what gets them dropped.
    auto back = devhost::parseManifest(text + "garbage\nzz\tid\tname.lnk\n0000000000000001\tid\t..\n"
                                       "0000000000000001\tid\ta/b.lnk\n0000000000000001\t\tx.lnk\n");
    ASSERT_EQ(back.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back[i].fileName, records[i].fileName);
        EXPECT_EQ(back[i].id, records[i].id);
        EXPECT_EQ(back[i].hashes, records[i].hashes);
    }
}

// A device root and two application folders, the first overriding the second.
struct Sync : ::testing::Test {
    // Must stay the first member: the paths below are initialised from root.path, and members are
    // initialised in the order they are declared.
    kwtest::DeviceRoot root = kwtest::makeDeviceRoot();
    std::string home = root.path + "/xdg/home/applications";
    std::string system = root.path + "/xdg/system/applications";
    std::string programs = root.path + "/Windows/Start Menu/Programs";
    devhost::Mirror mirror;
    std::vector<std::string> log;

    void SetUp() override {
        kwtest::makeFolders(home);
        kwtest::makeFolders(system);
        // The order is the precedence: an entry in home hides the one at the same relative path in
        // system.
        mirror.appFolders = {home, system};
        mirror.log = [this](const std::string& line) { log.push_back(line); };
    }
    void TearDown() override { kwtest::removeDeviceRoot(root); }

    // Writes a valid entry, or replaces the one at that path, which is how the tests edit a Name.
    // The name is also the command's argument, so a shortcut's contents tell which entry it came
    // from; more takes further keys.
    void entry(const std::string& path, const std::string& name, const std::string& more = "") {
        kwtest::writeHostFile(path, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/bin/true " +
                                        name + "\n" + more);
    }
    // Lists the direct children only, so a sub-folder shows up as its own name. Directory order is
    // unspecified, hence the sort; it goes by bytes, which puts "Mine (2).lnk" before "Mine.lnk"
    // because a blank sorts before a dot.
    std::vector<std::string> shortcuts() {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(programs)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string shortcut(const std::string& name) { return kwtest::readHostFile(programs + "/" + name); }
};

TEST_F(Sync, EntriesBecomeShortcutsAndFollowTheirChanges) {
    entry(home + "/editor.desktop", "Editor");
    entry(system + "/editor.desktop", "Overridden");
    entry(system + "/kde/calc.desktop", "Calc");
    entry(system + "/hidden.desktop", "Hidden", "NoDisplay=true\n");
    kwtest::writeHostFile(system + "/broken.desktop", "[Desktop Entry]\nName=Broken\nnot a line\nExec=x\n");
    kwtest::writeHostFile(system + "/noexec.desktop", "[Desktop Entry]\nType=Application\nName=NoExec\n");
    kwtest::writeHostFile(system + "/relative.desktop", "[Desktop Entry]\nType=Application\nName=Rel\nExec=bin/x\n");
    kwtest::writeHostFile(system + "/notes.txt", "[Desktop Entry]\nType=Application\nName=Txt\nExec=true\n");
    ASSERT_EQ(mkfifo((system + "/fifo.desktop").c_str(), 0600), 0);  // never read: it would block
    // This entry parses well; it is its command that is too long for a shortcut, so it is turned
    // down later than the broken ones.
    kwtest::writeHostFile(system + "/long.desktop", "[Desktop Entry]\nType=Application\nName=Long\nExec=/bin/true " +
                                                        std::string(10000, 'x') + "\n");
    kwtest::writeHostFile(system + "/climb.desktop",
                          "[Desktop Entry]\nType=Application\nName=..\\..\\..\\Climb\nExec=/bin/true\n");

    auto r = devhost::syncMirror(mirror);
    EXPECT_EQ(shortcuts(), (std::vector<std::string>{".._.._.._Climb.lnk", "Calc.lnk", "Editor.lnk"}));
    EXPECT_EQ(r.shortcuts, 3u);
    EXPECT_EQ(shortcut("Editor.lnk"), "16#/bin/true Editor\r\n");
    // An entry that is left out must be named in the log by its id, the hidden one included.
    for (const char* id : {"broken.desktop", "noexec.desktop", "relative.desktop", "hidden.desktop", "long.desktop"}) {
        bool logged = std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(id) != std::string::npos; });
        EXPECT_TRUE(logged) << id;
    }

    // The user's own shortcut and folder in the same folder are never touched.
    kwtest::writeHostFile(programs + "/Mine.lnk", "9#/bin/mine\r\n");
    // Has the same file name as the mirror's own Calc.lnk, which the next sync removes; the
    // removal must not reach into the sub-folder.
    kwtest::writeHostFile(programs + "/Games/Calc.lnk", "9#/bin/calc\r\n");
    entry(home + "/editor.desktop", "Writer");           // changed Name
    std::filesystem::remove(system + "/kde/calc.desktop");  // removed
    entry(home + "/mine.desktop", "Mine");                 // a Name the user's file has
    r = devhost::syncMirror(mirror);
    EXPECT_EQ(shortcuts(), (std::vector<std::string>{".._.._.._Climb.lnk", "Games", "Mine (2).lnk", "Mine.lnk", "Writer.lnk"}));
    EXPECT_EQ(shortcut("Mine.lnk"), "9#/bin/mine\r\n");
    EXPECT_EQ(kwtest::readHostFile(programs + "/Games/Calc.lnk"), "9#/bin/calc\r\n");

    // A mirrored file the user edited is theirs from then on.
    kwtest::writeHostFile(programs + "/Writer.lnk", "12#/bin/my-own\r\n");
    // Without the edit, losing its entry would now delete Writer.lnk.
    std::filesystem::remove(home + "/editor.desktop");
    devhost::syncMirror(mirror);
    EXPECT_EQ(shortcut("Writer.lnk"), "12#/bin/my-own\r\n");

    // Nothing changed: nothing is written.
    r = devhost::syncMirror(mirror);
    EXPECT_EQ(r.written + r.removed, 0u);
}

TEST_F(Sync, ANewMirrorTakesOverOnlyWhatTheManifestNames) {
    entry(home + "/a.desktop", "Alpha");
    devhost::syncMirror(mirror);
    kwtest::writeHostFile(programs + "/Beta.lnk", "9#/bin/beta\r\n");  // the user's

    // A device host started again reads the manifest: its own file goes with the entry.
    devhost::Mirror again;
    // This mirror starts with nothing in memory, so only the manifest left by the first sync can
    // tell it that Alpha.lnk is its own and Beta.lnk is not.
    again.appFolders = mirror.appFolders;
    std::filesystem::remove(home + "/a.desktop");
    entry(home + "/b.desktop", "Beta");
    devhost::syncMirror(again);
    EXPECT_EQ(shortcuts(), (std::vector<std::string>{"Beta (2).lnk", "Beta.lnk"}));

    // A manifest that was lost or damaged makes every file the user's.
    kwtest::writeHostFile(root.path + "/Windows/startmenu-mirror.txt", "\x01\x02garbage");
    devhost::Mirror third;
    third.appFolders = mirror.appFolders;
    // Beta (2).lnk did come from this entry, but with the manifest unreadable nothing proves it,
    // so the file stays rather than risk deleting a user's.
    std::filesystem::remove(home + "/b.desktop");
    devhost::syncMirror(third);
    EXPECT_EQ(shortcuts(), (std::vector<std::string>{"Beta (2).lnk", "Beta.lnk"}));
}

TEST_F(Sync, ChangedFilesAloneAreLookedAtAgain) {
    entry(system + "/editor.desktop", "System Editor");
    entry(system + "/calc.desktop", "Calc");
    devhost::syncMirror(mirror);
    // As inotify names them: an overriding entry made, one removed, one in a sub-folder.
    entry(home + "/editor.desktop", "My Editor");
    std::filesystem::remove(system + "/calc.desktop");
    entry(home + "/kde/paint.desktop", "Paint");
    // The last path lies in neither application folder and must have no effect.
    std::vector<std::string> changed{home + "/editor.desktop", system + "/calc.desktop",
                                     home + "/kde/paint.desktop", "/elsewhere/x.desktop"};
    devhost::syncMirror(mirror, &changed);
    EXPECT_EQ(shortcuts(), (std::vector<std::string>{"My Editor.lnk", "Paint.lnk"}));
    // The overriding entry gone: the one it hid comes back.
    std::filesystem::remove(home + "/editor.desktop");
    // Only the removed file is named. The entry at the same relative path in the system folder is
    // not in the list, yet it has to be found again.
    changed = {home + "/editor.desktop"};
    devhost::syncMirror(mirror, &changed);
    EXPECT_EQ(shortcuts(), (std::vector<std::string>{"Paint.lnk", "System Editor.lnk"}));
}

TEST_F(Sync, ThousandsOfEntries) {
    // The remainder gives each name to three entries, for instance App 7 to app7, app1007 and
    // app2007, so the plan needs the plain name, (2) and (3) for all 1000 names. The three files
    // have equal contents, so it does not matter which entry gets (3).
    for (int i = 0; i < 3000; ++i) entry(system + "/app" + std::to_string(i) + ".desktop", "App " + std::to_string(i % 1000));
    auto r = devhost::syncMirror(mirror);
    EXPECT_EQ(r.shortcuts, 3000u);
    EXPECT_EQ(shortcuts().size(), 3000u);
    EXPECT_EQ(shortcut("App 7 (3).lnk"), "15#/bin/true App 7\r\n");
}

}  // namespace
