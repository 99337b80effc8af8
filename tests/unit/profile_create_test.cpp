// Creating a profile's identity by starting the application from its shortcut, on the test
// double's desktop and virtual clock: the foreground may pass through "none" before the
// started program comes up.
#include <gtest/gtest.h>

#include "plat/desktop.h"
#include "plat/fake.h"
#include "plat/messages.h"
#include "shared/profile.h"
#include "shared/profile_select.h"
#include "shared/profile_table.h"
#include "shared/settings.h"
#include "support/device_root.h"

namespace {

// Lets ensureProfile start an application on a simulated desktop and learn its identity from the
// window that comes to the front. SetUp places the shortcut to be found and two windows: our own
// in front, and the one that plays the started program. The foreground changes must be scripted
// before ensureProfile is called, since the waiting happens inside that call. The results are then
// read from the profile table and the posted messages, both global, which is why SetUp resets the
// desktop and TearDown releases the table.
class ProfileCreate : public ::testing::Test {
protected:
    void SetUp() override {
        plat::fake::reset();
        root = kwtest::makeDeviceRoot();
        kw::dataDir = u"\\My Documents";
        kwtest::makeFolders(kwtest::hostFile(root, "\\My Documents\\keyWarden"));
        kwtest::makeFolders(kwtest::hostFile(root, "\\Windows\\Start Menu"));
        // The shortcut's program does not exist: the start is handed on and nothing runs.
        kwtest::writeHostFile(kwtest::hostFile(root, "\\Windows\\Start Menu\\Notes.lnk"),
                              "21#\\Windows\\no_notes.exe");
        kw::resetProfile(kw::appProfile);
        own = plat::fake::addWindow({u"kwMain", u"keyWarden", 1, u"/usr/bin/keyWarden"});
        app = plat::fake::addWindow({u"NotesCls", u"Notes", 2, u"/usr/bin/notes"});
        plat::fake::setForeground(own);
    }
    void TearDown() override {
        kw::releaseProfileTable();
        kwtest::removeDeviceRoot(root);
    }
    std::vector<plat::Message> closes() {
        std::vector<plat::Message> out;
        for (const plat::Message& m : plat::fake::postedMessages())
            if (m.message == plat::WM_CLOSE) out.push_back(m);
        return out;
    }

    kwtest::DeviceRoot root;
    plat::Window own = plat::kNoWindow;
    plat::Window app = plat::kNoWindow;
};

TEST_F(ProfileCreate, NoForegroundForAMomentIsWaitedThrough) {
    // At 100 nothing is in front and at 400 the application is. Taking the first change as the
    // answer would find no window to read an identity from.
    plat::fake::scriptForeground(plat::kNoWindow, 100);
    plat::fake::scriptForeground(app, 400);
    ASSERT_TRUE(kw::ensureProfile(u"Notes", true, u"Notes"));
    ASSERT_EQ(kw::profileTable.entries.size(), 1u);
    const kw::ProfileEntry& entry = kw::profileTable.entries[0];
    EXPECT_EQ(entry.name, u"Notes");
    EXPECT_EQ(entry.modulePath, u"/usr/bin/notes");
    EXPECT_EQ(entry.className, u"NotesCls");
    EXPECT_EQ(entry.windowTitle, u"Notes");
    ASSERT_EQ(closes().size(), 1u);
    EXPECT_EQ(closes()[0].window, app) << "the started program is closed again";
    EXPECT_EQ(plat::getForegroundWindow(), own);
}

TEST_F(ProfileCreate, NoForegroundToTheEndRefusesAndClosesNothing) {
    // No later change is scripted, so there is neither an identity to store nor a window to close.
    plat::fake::scriptForeground(plat::kNoWindow, 100);
    EXPECT_FALSE(kw::ensureProfile(u"Notes", true, u"Notes"));
    EXPECT_TRUE(kw::profileTable.entries.empty());
    EXPECT_TRUE(closes().empty());
    EXPECT_GE(plat::fake::now(), 5000u) << "the whole wait";
}

}  // namespace
