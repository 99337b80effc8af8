// The GNOME Shell extension's window list as our toplevel table: snapshots in, the table's
// foreground, order, titles and processes out; replies of the wrong shape or with hostile
// texts change nothing or are made safe.
#include <gtest/gtest.h>

#include "message.h"
#include "shell_link.h"
#include "shell_windows.h"

namespace {

using namespace plat::wayland;
namespace dbus = plat::dbus;

// Builds D-Bus messages in memory, with no bus or shell running, and feeds them to the parser and
// the toplevel table. reply() turns rows into a message, parseShellWindows turns that into
// windows, and applyShellWindows merges these into a table and an id map. Shell holds both across
// calls, so successive apply() calls act as successive snapshots of one session. The last test
// needs none of this and checks only how a version string selects an extension.
struct Row {
    std::uint64_t id;
    std::string title, wmClass;
    std::uint32_t pid;
    bool focused, fullscreen, minimized;
};

// A reply as the extension sends it (or with another signature, or as its Changed signal,
// when asked).
dbus::Message reply(const std::vector<Row>& rows, const char* signature = "(tssubbb)",
                    int type = DBUS_MESSAGE_TYPE_METHOD_RETURN) {
    dbus::Message m(type == DBUS_MESSAGE_TYPE_SIGNAL
                        ? dbus_message_new_signal("/org/quillworx/KeyWarden/Windows",
                                                  "org.quillworx.KeyWarden.Windows", "Changed")
                        : dbus_message_new(type));
    // A method return has to name the serial of the call it answers. No call was made here, so any
    // nonzero number will do.
    if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN) dbus_message_set_reply_serial(m.get(), 1);
    dbus::Writer w(m.get());
    DBusMessageIter array;
    dbus_message_iter_open_container(&w.iter, DBUS_TYPE_ARRAY, signature, &array);
    for (const Row& r : rows) {
        DBusMessageIter item;
        // libdbus wants a null signature for a struct, whose type is already fixed by the array's
        // element signature.
        dbus_message_iter_open_container(&array, DBUS_TYPE_STRUCT, nullptr, &item);
        dbus::Writer f(item);
        dbus::put(f, r.id);
        dbus::put(f, r.title);
        dbus::put(f, r.wmClass);
        // The short signature (tss) has room for the first three fields only; further values would
        // not match the type the array was opened with.
        if (std::string(signature) == "(tssubbb)") {
            dbus::put(f, r.pid);
            dbus::putBool(f, r.focused);
            dbus::putBool(f, r.fullscreen);
            dbus::putBool(f, r.minimized);
        }
        // Closed through f.iter, the iterator the fields were written with, and before the array
        // that contains it.
        dbus_message_iter_close_container(&array, &f.iter);
    }
    dbus_message_iter_close_container(&w.iter, &array);
    return m;
}

// Plays the part of the program's state between snapshots. apply() returns false without touching
// the table when the message does not parse.
struct Shell {
    ToplevelTable table;
    ShellWindowIds ids;
    bool apply(const std::vector<Row>& rows) {
        std::vector<ShellWindow> windows;
        // The message is a temporary that is gone after this statement, while windows is used
        // afterwards, so the parsed windows must not point into it.
        if (!parseShellWindows(reply(rows).get(), windows)) return false;
        applyShellWindows(table, ids, windows);
        return true;
    }
    ToplevelId idOf(std::uint64_t shellId) const {
        for (const auto& e : ids.entries)
            if (e.shellId == shellId) return e.id;
        // Zero stands for no window, as it does for foregroundToplevel, so tests can check an id
        // by its truth value.
        return 0;
    }
    std::string title(ToplevelId id) const {
        const Toplevel* t = findToplevel(table, id);
        // The marker keeps a missing window apart from one whose title is empty.
        return t ? t->current.title : "<none>";
    }
};

TEST(ShellWindows, SnapshotsBecomeTheTableWithStableIdsAndProcesses) {
    Shell s;
    ASSERT_TRUE(s.apply({{7, "Editor", "kw.one", 100, false, false, false},
                         {9, "Terminal", "kw.two", 200, true, true, false},
                         {3, "Mail", "kw.three", 0, false, false, true}}));
    ToplevelId editor = s.idOf(7), terminal = s.idOf(9), mail = s.idOf(3);
    ASSERT_TRUE(editor && terminal && mail);
    EXPECT_EQ(foregroundToplevel(s.table), terminal);
    EXPECT_EQ(shellIdOf(s.ids, terminal), 9u);
    EXPECT_EQ(findToplevel(s.table, editor)->current.pid, 100u);
    EXPECT_EQ(findToplevel(s.table, mail)->current.pid, 0u)
        << "a window whose process the shell does not know";
    const Toplevel* t = findToplevel(s.table, terminal);
    EXPECT_TRUE(t->current.fullscreen);
    EXPECT_EQ(t->current.appId, "kw.two");
    EXPECT_TRUE(findToplevel(s.table, mail)->current.minimized);

    // The focus moves, a title changes, Mail closes and a new window opens on top.
    ASSERT_TRUE(s.apply({{11, "New", "kw.new", 300, false, false, false},
                         {7, "Editor - saved", "kw.one", 100, true, false, false},
                         {9, "Terminal", "kw.two", 200, false, false, false}}));
    EXPECT_EQ(s.idOf(7), editor) << "a window keeps its id";
    EXPECT_EQ(foregroundToplevel(s.table), editor);
    EXPECT_EQ(s.title(editor), "Editor - saved");
    EXPECT_EQ(findToplevel(s.table, mail), nullptr);
    EXPECT_EQ(shellIdOf(s.ids, mail), 0u) << "a closed window's id names nothing";
    ToplevelId fresh = s.idOf(11);
    EXPECT_NE(fresh, mail) << "ids are never reused";
    // New stands first in the snapshot, but the focused Editor still has to lead the order.
    std::vector<ToplevelId> order = toplevelsInOrder(s.table);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order.front(), editor) << "the focused window first";

    // The shell (or its extension) went away.
    clearShellWindows(s.table, s.ids);
    EXPECT_TRUE(toplevelsInOrder(s.table).empty());
    EXPECT_EQ(foregroundToplevel(s.table), 0u);
}

TEST(ShellWindows, RepliesOfAnotherShapeChangeNothing) {
    Shell s;
    ASSERT_TRUE(s.apply({{7, "Editor", "kw.one", 100, true, false, false}}));
    // One placeholder element, so that a failed parse that cleared or filled the vector would show
    // in its size.
    std::vector<ShellWindow> windows{ShellWindow{}};
    EXPECT_FALSE(parseShellWindows(reply({{8, "x", "y", 0, 0, 0, 0}}, "(tss)").get(), windows));
    EXPECT_EQ(windows.size(), 1u) << "untouched";
    dbus::Message error(dbus_message_new(DBUS_MESSAGE_TYPE_ERROR));
    EXPECT_FALSE(parseShellWindows(error.get(), windows));
    EXPECT_FALSE(parseShellWindows(nullptr, windows));
    // The Changed signal carries the same list; one without it (an older extension) is none.
    dbus::Message bare(dbus_message_new_signal("/o", "org.quillworx.KeyWarden.Windows", "Changed"));
    EXPECT_FALSE(parseShellWindows(bare.get(), windows));
    EXPECT_EQ(windows.size(), 1u) << "untouched";
    ASSERT_TRUE(parseShellWindows(
        reply({{8, "x", "y", 5, 1, 0, 0}}, "(tssubbb)", DBUS_MESSAGE_TYPE_SIGNAL).get(), windows));
    // The first element is the window just sent, so a successful parse replaces the old contents
    // instead of appending to them.
    EXPECT_EQ(windows.at(0).pid, 5u);
    // A window listed twice is one window.
    ASSERT_TRUE(s.apply({{7, "Editor", "kw.one", 100, true, false, false},
                         {7, "Editor again", "kw.one", 100, false, false, false}}));
    EXPECT_EQ(toplevelsInOrder(s.table).size(), 1u);
    // The first listing wins: the later title is dropped along with its row.
    EXPECT_EQ(s.title(s.idOf(7)), "Editor");
}

TEST(ShellWindows, HugeTitlesAreCutAtACharacterAndControlsMadeHarmless) {
    Shell s;
    std::string huge;
    for (int i = 0; i < 5000; ++i) huge += "\xC3\xA9";  // 10,000 bytes of "é"
    ASSERT_TRUE(s.apply({{1, huge, std::string(10000, 'c'), 1, true, false, false},
                         {2, "line\nbreak\r\x1b[31m\x7f", "tab\tclass", 2, false, false, false}}));
    std::string cut = s.title(s.idOf(1));
    EXPECT_LE(cut.size(), kMaxShellText);
    // Cutting between two-byte characters can cost at most one byte below the limit. The class
    // name is made of one-byte characters and so fills the limit exactly.
    EXPECT_GE(cut.size(), kMaxShellText - 1);
    EXPECT_EQ(cut.size() % 2, 0u) << "never half a character";
    EXPECT_EQ(findToplevel(s.table, s.idOf(1))->current.appId.size(), kMaxShellText);
    const Toplevel* controls = findToplevel(s.table, s.idOf(2));
    // Every control character becomes one U+FFFD, so \r and the escape give two in a row. The
    // printable rest of the escape sequence stays as plain text.
    EXPECT_EQ(controls->current.title,
              "line\uFFFDbreak\uFFFD\uFFFD[31m\uFFFD");
    EXPECT_EQ(controls->current.appId, "tab\uFFFDclass");
}

// The hint names the variant the running shell loads: modules from 45 on, scripts before.
TEST(ShellWindows, TheExtensionNamedIsTheOneTheShellsVersionLoads) {
    // The major version is compared as a number, not as text, or 100 would sort before 45. Only
    // the leading digits count, so 45.rc is 45, while an empty string or x45 has no number and
    // falls back to the script variant. The twenty nines exceed 64 bits and must still count as a
    // high version rather than wrap.
    const std::pair<const char*, const char*> cases[] = {
        {"43.9", kShellExtensionUuid},         {"44.10", kShellExtensionUuid},
        {"45.0", kShellModuleExtensionUuid},   {"45.rc", kShellModuleExtensionUuid},
        {"46", kShellModuleExtensionUuid},     {"100.1", kShellModuleExtensionUuid},
        {"4", kShellExtensionUuid},            {"", kShellExtensionUuid},
        {"x45", kShellExtensionUuid},          {"99999999999999999999", kShellModuleExtensionUuid},
    };
    for (const auto& [version, uuid] : cases)
        EXPECT_STREQ(shellExtensionFor(version), uuid) << version;
}

}  // namespace
