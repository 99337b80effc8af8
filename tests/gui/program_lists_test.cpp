// The application list and action boxes from the Start Menu tree, the shortcut list from
// kwShortcuts.txt, the document picker and the file name check.
#include <QComboBox>
#include <QFileDialog>
#include <QListWidget>

#include "buttons_gui_fixture.h"
#include "settings/program_lists.h"

namespace {

using namespace kwtest;

// The entries come back in index order, so a comparison with an expected list checks the sorting
// as well as the content.
QStringList entries(const QComboBox& box) {
    QStringList all;
    for (int i = 0; i < box.count(); ++i) all.append(box.itemText(i));
    return all;
}

QStringList items(const QListWidget& list) {
    QStringList all;
    for (int i = 0; i < list.count(); ++i) all.append(list.item(i)->text());
    return all;
}

// The expected lists hold only what each test sets up itself, so nothing may be left from the test
// before. A Today_Screen.cfg that stayed, for example, would turn "Today Screen" into "*Today
// Screen" in the next test.
struct ProgramListsTest : ::testing::Test {
    void SetUp() override { resetDevice(); }
};

TEST_F(ProgramListsTest, StartMenuTreeFillsAllFourListsSortedWithProfilesMarked) {
    addShortcut("Notes.lnk");
    addShortcut("Office\\Calendar.lnk");
    // Two folders down and with a dot inside the name: the list has to show "a.b", so only the
    // last suffix is cut.
    addShortcut("Office\\Deep\\a.b.lnk");
    // This shortcut is expected in the three action boxes but not in the application list.
    addShortcut("keyWarden Help.lnk");
    addShortcut("!Bang.lnk");
    writeHostFile(dataFile("Calendar.cfg"), "0");
    // The underscore in the file name stands for the space in the entry: this file is what marks
    // "Today Screen".
    writeHostFile(dataFile("Today_Screen.cfg"), "0");

    QComboBox apps, pressBox, doubleClickBox, holdBox;
    // Filling replaces the old content, so this entry must not show up in the comparison below.
    apps.addItem("stale");
    kw::fillProgramLists(u"\\Windows\\Start Menu", &apps, &pressBox, &doubleClickBox, &holdBox,
                         true);

    // "*<Default>" stays on top although "!" sorts before "*". The rest is sorted with the mark as
    // part of the text, so "*Calendar" comes before "a.b", and without regard to case, so "a.b"
    // comes before "Notes".
    EXPECT_EQ(entries(apps), (QStringList{"*<Default>", "!Bang", "*Calendar", "*Today Screen",
                                          "a.b", "Notes"}));
    for (QComboBox* box : {&pressBox, &doubleClickBox, &holdBox})
        EXPECT_EQ(entries(*box),
                  (QStringList{"", "!Bang", "a.b", "Calendar", "keyWarden Help", "Notes"}));

    // The application list alone, after a profile was deleted: the mark goes.
    std::filesystem::remove(dataFile("Calendar.cfg"));
    // A null box is skipped. The press box keeps its six entries from the first call, the empty
    // one and five shortcuts.
    kw::fillProgramLists(u"\\Windows\\Start Menu", &apps, nullptr, nullptr, nullptr, true);
    // contains() compares whole entries, so a remaining "*Calendar" would not satisfy it.
    EXPECT_TRUE(entries(apps).contains("Calendar"));
    EXPECT_EQ(pressBox.count(), 6);
}

TEST_F(ProgramListsTest, LinksToFoldersAreNotFollowed) {
    addShortcut("Notes.lnk");
    addShortcut("Office\\Calendar.lnk");
    // Both links lead back to the Start Menu folder itself, "." from inside it and ".." from
    // inside Office. A walk that followed them would meet the same shortcuts again and again; the
    // lists below expect each name once.
    std::filesystem::create_directory_symlink(".", startMenuFile("Self"));
    std::filesystem::create_directory_symlink("..", startMenuFile("Office\\Up"));
    QComboBox apps, pressBox;
    kw::fillProgramLists(u"\\Windows\\Start Menu", &apps, &pressBox, nullptr, nullptr, true);
    EXPECT_EQ(entries(apps), (QStringList{"*<Default>", "Calendar", "Notes", "Today Screen"}));
    EXPECT_EQ(entries(pressBox), (QStringList{"", "Calendar", "Notes"}));
}

TEST_F(ProgramListsTest, MissingStartMenuLeavesTheFixedEntries) {
    std::filesystem::remove_all(startMenuFile(""));
    QComboBox apps, pressBox;
    kw::fillProgramLists(u"\\Windows\\Start Menu", &apps, &pressBox, nullptr, nullptr, true);
    EXPECT_EQ(entries(apps), (QStringList{"*<Default>", "Today Screen"}));
    EXPECT_EQ(entries(pressBox), (QStringList{""}));
}

TEST_F(ProgramListsTest, ShortcutNamesComeFromTheTextFile) {
    struct Case {
        const char* what;
        std::string file;  // nullopt-like: "-" for a missing file
        QStringList expected;
    };
    const std::string longName(300, 'n');
    // A name runs up to the section sign, and the next name starts after the following CR LF. In
    // "A§x\nB§y\r\n" the first CR LF after A's sign stands behind "y", so B is swallowed and only
    // A is listed.
    const Case cases[] = {
        {"two lines", "Copy\xA7^c\r\nPaste\xA7^v\r\n", {"Copy", "Paste"}},
        {"missing", "-", {}},
        {"empty", "", {}},
        {"no section sign runs into the next name", "A\xA7x\r\nplain\r\nB\xA7y\r\n",
         {"A", "plain\r\nB"}},
        {"last line without CR LF ends the list", "A\xA7x\r\nLast\xA7z", {"A", "Last"}},
        {"no CR LF after a sign ends the list", "A\xA7x\nB\xA7y\r\n", {"A"}},
        {"name cut to 259 bytes", longName + "\xA7x\r\n",
         {QString(259, QChar(u'n'))}},
        {"Windows Latin-1 names", "K\xFC" "che\xA7x\r\n", {QString::fromUtf8("Küche")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file of the previous case has to go first, or the "missing" case would read it.
        std::filesystem::remove(dataFile("kwShortcuts.txt"));
        if (c.file != "-") writeHostFile(dataFile("kwShortcuts.txt"), c.file);
        QListWidget list;
        list.addItem("stale");
        kw::fillShortcutList(&list, true);
        EXPECT_EQ(items(list), c.expected);
    }
}

TEST_F(ProgramListsTest, DocumentPickerOffersTheFiveFiltersAndReturnsDevicePaths) {
    makeFolders(hostFile(guiRoot(), "\\My Documents"));
    writeHostFile(hostFile(guiRoot(), "\\My Documents\\plan.pwi"), "x");
    // Language 1 gives the German window title; the filter names checked below are English all the
    // same.
    kw::settings.lang = 1;

    QString title, filter;
    QStringList filters;
    // This is arranged before pickDocument because that call returns only once its dialog has
    // closed. The values are copied out here and compared afterwards.
    whenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        filter = dialog->selectedNameFilter();
        filters = dialog->nameFilters();
        dialog->reject();
    });
    EXPECT_FALSE(kw::pickDocument(nullptr, 3).has_value());
    EXPECT_EQ(title, QString::fromUtf8("Datei finden"));
    EXPECT_EQ(filter, "Documents (*.pwi *.psw *.pxl)");
    // This stops the test on a wrong size, since filters[4] is read next.
    ASSERT_EQ(filters.size(), 5);
    EXPECT_TRUE(filters[0].startsWith("Wave"));
    EXPECT_TRUE(filters[4].startsWith("All files"));

    whenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        typeFileName(dialog, hostFile(guiRoot(), "\\My Documents\\plan.pwi"));
    });
    std::optional<std::u16string> picked = kw::pickDocument(nullptr, 3);
    ASSERT_TRUE(picked.has_value());
    // The dialog works with host paths; the result is the device path again, without the root
    // folder and with backslashes.
    EXPECT_EQ(*picked, u"\\My Documents\\plan.pwi");
}

TEST(FileNameCheck, RefusesNamesThatLeaveTheFolderOrThatTheFileSystemRefuses) {
    // Dots and spaces are accepted inside a name but not at its end, and "." and ".." are refused
    // as whole names. Letters outside ASCII pass, a control character such as the tab does not,
    // and 201 characters are too many.
    const std::pair<std::u16string, bool> cases[] = {
        {u"newMacro", true},      {u"a.b", true},          {u"Küche 2", true},
        {u"", false},             {u".", false},           {u"..", false},
        {u"..\\x", false},        {u"../x", false},        {u"a/b", false},
        {u"a:b", false},          {u"a*b", false},         {u"a?b", false},
        {u"a\"b", false},         {u"a<b", false},         {u"a|b", false},
        {u"tab\there", false},    {u"trailing.", false},   {u"trailing ", false},
        {std::u16string(201, u'x'), false},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(kw::isSafeFileName(name), safe) << QString::fromStdU16String(name).toStdString();
}

}  // namespace
