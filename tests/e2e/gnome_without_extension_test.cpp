// GNOME Shell without keyWarden's extension enabled: the device host says once how to enable
// it, the default profile applies and keys still arrive (mutter's remote desktop needs no
// extension); nothing crashes. Enabled while the programs run, the program's own profile
// applies from then on, without a restart.
#include "action_fixture.h"
#include "support/gnome.h"
#include "wayland_fixture.h"

#include <algorithm>

namespace {

using kwtest::Helper;
using kwtest::kButtonKeys;

class NoExtensionSuite : public kwtest::GnomeSuite {
protected:
    static void SetUpTestSuite() { startSuiteShell(false); }
    // Nothing can move the focus without the extension: a new window has it.
    static bool focus(const std::string&) { return true; }
};

class GnomeWithoutExtension
    : public kwtest::ActionTestOn<kwtest::WaylandSystemOn<NoExtensionSuite>> {
protected:
    // What keywarden-session --check prints, as its lines.
    static std::vector<std::string> check() {
        Helper h;
        h.child = kwtest::spawn(kwtest::binPath("devhost"), {"--check"}, true);
        h.lines.child = &h.child;
        h.lines.await("uinput writable", 10000);
        kwtest::waitExit(h.child, 5000);
        return h.lines.seen;
    }
    static bool has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(GnomeWithoutExtension, OneMessageTheDefaultProfileAndTheExtensionLater) {
    std::string enable = "gnome-extensions enable keywarden@quillworx.example";
    writeProfile("default", kwtest::profileBytes(0, {{0, "S6"}}));
    writeProfile("one", kwtest::profileBytes(0, {{0, "S2"}},
                                             kwtest::appIdentity("kwwlprobe",
                                                                 kwtest::programPath("kwwlprobe"),
                                                                 "kwwlprobe")));
    startRouter();
    Helper& one = probe("kwwlprobe", "One", "kw.one");
    std::size_t at = 0;
    ASSERT_TRUE(press(kButtonKeys[0]));
    EXPECT_EQ(nextKey(one, at), "Next") << "the default profile's key: " << devhostLog();
    std::string log = devhostLog();
    std::size_t first = log.find(enable);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(enable, first + 1), std::string::npos) << "said once: " << log;
    std::vector<std::string> before = check();
    EXPECT_TRUE(has(before, "foreground program: no - enable keyWarden's GNOME Shell extension: " +
                                enable +
                                " (GNOME lists an extension installed after login only after "
                                "logging in again)"))
        << ::testing::PrintToString(before);
    EXPECT_TRUE(has(before, "key injection: yes (mutter's remote desktop)"));

    ASSERT_TRUE(kwtest::setExtensionEnabled(gnome, kwtest::kExtensionUuid, true));
    EXPECT_TRUE(kwtest::waitFor(
        [&] {
            std::size_t from = at;
            if (!press(kButtonKeys[0])) return false;
            std::string key = nextKey(one, from);
            at = from;
            return key == "Down";
        },
        15000))
        << "the program's own profile once the extension answers";
    std::vector<std::string> after = check();
    EXPECT_TRUE(has(after, "foreground program: yes (keyWarden's GNOME Shell extension)"))
        << ::testing::PrintToString(after);
    EXPECT_TRUE(has(after, "rotation: yes (mutter's display configuration)"));
    EXPECT_TRUE(kwtest::isRunning(router));
    EXPECT_TRUE(kwtest::isRunning(devhost));
}

}  // namespace
