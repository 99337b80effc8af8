// The button event on the platform's double with its virtual clock: classification into press,
// double click and hold at every hold delay, the pass-through rules, the foreground program's
// profile, menus, disabled windows, macro recording and the hx4000 hold guard. Keys are
// scripted as intervals of virtual milliseconds; the actions show as the keys they inject.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "plat/desktop.h"
#include "plat/fake.h"
#include "plat/messages.h"
#include "plat/window.h"
#include "service/service_state.h"
#include "shared/action_kind.h"
#include "shared/hotkeys.h"
#include "shared/log.h"
#include "shared/profile.h"
#include "shared/profile_table.h"
#include "shared/settings.h"
#include "support/device_root.h"

namespace {

using Outcome = std::vector<std::string>;
using Interval = std::pair<std::uint32_t, std::uint32_t>;

// As in any WM_HOTKEY, the high word holds the key code and the low word the flags. Enter down is
// thus the same value event() builds by itself for 0x0D; Enter up differs from it only in bit
// 0x1000.
constexpr plat::LParam kEnterDown = 0x000D0000;
constexpr plat::LParam kEnterUp = 0x000D1000;

// What the profiles below make the buttons inject (S-codes are scrolling keys).
const std::string kPress = "key 21";   // button 1 press: S5, page up
// The number is the injected key code in hexadecimal, as outcomeSince() prints it, so 22 here is
// 0x22.
const std::string kDouble = "key 22";  // button 1 double click: S6, page down
const std::string kHold = "key 24";    // button 1 hold: S7, home

// These paths tie a window to its profile: addApp() gives them to the fake window and
// saveAppProfile() writes them into the identity field.
const std::u16string kProbePath = u"/opt/probe/probe";
const std::u16string kStrictPath = u"/opt/strict/strict";

// Builds a profile from an empty buffer and saves it under the given name. A failing ASSERT leaves
// only this helper, not its caller; the profile count checked at the end of SetUpTestSuite()
// catches a profile that was not saved.
void saveAppProfile(const std::u16string& name, bool noDefaults, const std::u16string& path,
                    const std::map<int, std::string>& fields) {
    kw::ProfileBuffer buffer;
    kw::resetProfile(buffer);
    for (const auto& [field, text] : fields) ASSERT_TRUE(kw::setProfileField(buffer, field, text));
    // Class and title come from the lower-case name, "probeCls" and "probe", while the windows
    // show "ProbeCls" and "Probe". The tests expect the profile to be found all the same.
    ASSERT_TRUE(kw::setProfileField(buffer, kw::kIdentityField,
                                    kw::formatAppIdentity(name + u"Cls", path, name)));
    ASSERT_TRUE(kw::saveProfile(buffer, name, noDefaults, false));
}

// The profiles are written to disk once for the suite; the fake desktop, the clock and the service
// state start afresh in SetUp(). Test bodies also call SetUp() themselves to begin again, so
// whatever an event can leave behind has to be reset there.
class ButtonEvents : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = kwtest::makeDeviceRoot();
        kwtest::makeFolders(kwtest::hostFile(root, "\\Program Files\\keyWARDEN"));
        kwtest::makeFolders(kwtest::hostFile(root, "\\My Documents\\keyWarden"));
        // Comes after the root and its folders exist and before the first profile is saved.
        kw::resolveFolders();
        using kw::profileField;
        kw::resetProfile(kw::defaultProfile);
        // The only button the default profile assigns. S9 shows as "key D", so 0xC5 tells whether
        // the defaults were used: "key D" where they fill in, "pass C5" where a profile forbids
        // them.
        ASSERT_TRUE(kw::setProfileField(kw::defaultProfile, profileField(5, kw::press), "S9"));
        ASSERT_TRUE(kw::saveProfile(kw::defaultProfile, u"default", false, false));
        // Buttons 1 to 5 arrive as 0xC1 to 0xC5; field 6 belongs to Up and field 10 to Enter.
        // Button 2 has no double click, and buttons 3, 4 and 5 have nothing here, which gives the
        // scenarios their unassigned cases.
        saveAppProfile(u"probe", false, kProbePath,
                       {{profileField(1, kw::press), "S5"},
                        {profileField(1, kw::doubleClick), "S6"},
                        {profileField(1, kw::hold), "S7"},
                        {profileField(2, kw::press), "S8"},
                        {profileField(2, kw::hold), "S1"},
                        {profileField(6, kw::press), "S4"},
                        {profileField(10, kw::press), "S3"}});
        // The true forbids filling empty fields from the default profile.
        saveAppProfile(u"strict", true, kStrictPath, {{profileField(1, kw::press), "S2"}});
        // Three profiles were saved but two are counted: the default one is not among the
        // programs' profiles.
        ASSERT_EQ(kw::getAllConfig(), 2);
        kw::loadProfile(kw::defaultProfile, std::nullopt);
    }
    static void TearDownTestSuite() { kwtest::removeDeviceRoot(root); }

    void SetUp() override {
        // Must come first: it puts the virtual clock back to 0 and drops windows, timers and
        // scripted keys of the run before. The absolute times the tests expect, such as endMs,
        // rest on that 0.
        plat::fake::reset();
        // Clears what earlier events or situations set, such as the disabled list, the armed
        // recording, the hx4000 flag and the remembered phone program.
        kw::serviceState = kw::ServiceState{};
        kw::initButtonKeyTable(kw::kRouterTableLength);
        // The settings live outside the service state, so a delay set by an earlier part of a test
        // has to be put back by hand.
        kw::settings.delay = 0;
        kw::logging = true;
        // Each run starts without a log file, so logMessages() sees only lines written since this
        // SetUp().
        std::filesystem::remove(logPath());
        // The service's real window procedure is registered, so that a dispatched WM_TIMER reaches
        // the code that ends the hold guard.
        plat::registerClass(kw::kRouterClass, kw::serviceWindowProc);
        kw::serviceState.mainWindow =
            plat::createWindow(kw::kRouterClass, kw::kRouterTitle, 0, 0, 0, 0, 0, 0);
        // Process 42 matters: the menu bar test gives the same number to the bar that belongs to
        // this window.
        probe = addApp(u"ProbeCls", u"Probe", 42, kProbePath);
        plat::fake::setForeground(probe);
        // Forgets the calls made by the set-up itself, so tests can count calls from zero and
        // outcomeSince(0) means everything since here.
        plat::fake::clearCalls();
    }

    static plat::Window addApp(std::u16string cls, std::u16string title, std::uint32_t pid,
                               std::u16string path) {
        return plat::fake::addWindow({std::move(cls), std::move(title), pid, std::move(path)});
    }

    // Presses the key as scripted (times relative to now) and delivers its WM_HOTKEY; returns
    // what came out: injected keys, and WM_HOTKEY posts to the foreground or settings window.
    Outcome event(std::uint32_t key, const std::vector<Interval>& down,
                  plat::LParam lParam = 0) {
        // Intervals count from the present virtual time, so several events can follow one another
        // in a test without a reset between them.
        std::uint32_t t0 = plat::fake::now();
        for (const auto& [from, to] : down) plat::fake::holdKey(key, t0 + from, t0 + to);
        // Remembers a position instead of clearing the record, so that readings() and callsNamed()
        // still see the earlier calls.
        std::size_t first = plat::fake::calls().size();
        // 0 stands for "no lParam given" and is replaced by the key code in the high word: 0x26
        // becomes 0x00260000.
        kw::onHotKey(key, lParam != 0 ? lParam : key << 16);
        // Checked after every event, also after one that was dropped or ended in an exception: a
        // busy flag left set would send the next button down the short path.
        EXPECT_FALSE(kw::serviceState.busy);
        EXPECT_EQ(kw::serviceState.currentKey, 0u);
        return outcomeSince(first);
    }

    // Turns the recorded calls from index first on into short texts, in the order they were made.
    // Calls that are neither an injected key nor a WM_HOTKEY post leave the text empty and are
    // skipped.
    static Outcome outcomeSince(std::size_t first) {
        Outcome out;
        const auto& calls = plat::fake::calls();
        // Looked up when the record is read, not when the event ran; a post to this window reads
        // "forward", one to another window "pass".
        plat::Window settingsWindow = plat::findWindow(kw::kSettingsClass, kw::kRouterTitle);
        for (std::size_t i = first; i < calls.size(); ++i) {
            const auto& c = calls[i];
            char text[64] = "";
            // Only entries with exactly 0x80 as third argument count; other postings for the same
            // key add nothing to the outcome.
            if (c.name == "postKeybdMessage" && c.args[2] == 0x80)
                std::snprintf(text, sizeof text, "key %llX", static_cast<unsigned long long>(c.args[1]));
            else if (c.name == "postMessage" && c.args[1] == plat::WM_HOTKEY)
                std::snprintf(text, sizeof text, "%s %llX",
                              c.args[0] == static_cast<std::int64_t>(settingsWindow) ? "forward" : "pass",
                              static_cast<unsigned long long>(c.args[2]));
            if (text[0]) out.emplace_back(text);
        }
        return out;
    }

    // Times at which the key's state was read, the entry test included.
    static std::vector<std::uint32_t> readings(std::uint32_t key) {
        // The double records the virtual time of each reading as the second argument. Filtering by
        // key keeps out readings of other keys.
        std::vector<std::uint32_t> times;
        for (const auto& c : plat::fake::callsNamed("getAsyncKeyState"))
            if (c.args[0] == key) times.push_back(static_cast<std::uint32_t>(c.args[1]));
        return times;
    }

    static std::string logPath() {
        return kwtest::hostFile(root, "\\Program Files\\keyWARDEN\\keyWARDEN.log");
    }
    // The messages of the log's lines, without their time stamps.
    static std::vector<std::string> logMessages() {
        std::vector<std::string> out;
        // Without a log file there are no messages; that is no failure here.
        if (!std::filesystem::exists(logPath())) return out;
        std::istringstream in(kwtest::readHostFile(logPath()));
        for (std::string line; std::getline(in, line);) {
            // The log's lines end in CR LF and getline() removes only the LF; a CR left over would
            // break the exact comparisons.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Cuts at the first " - " only, because messages may hold one too: from "time - App -
            // /opt/probe/probe" remains "App - /opt/probe/probe".
            std::size_t dash = line.find(" - ");
            out.push_back(dash == std::string::npos ? line : line.substr(dash + 3));
        }
        return out;
    }
    // Compares whole messages, so a longer line that merely contains the text does not count.
    static bool logged(const std::string& message) {
        for (const auto& m : logMessages())
            if (m == message) return true;
        return false;
    }

    static kwtest::DeviceRoot root;
    // SetUp() makes a new window each time; after calling it, use this member and not a handle
    // kept from before.
    plat::Window probe = plat::kNoWindow;
};
kwtest::DeviceRoot ButtonEvents::root;

// One row of the table test: what the key does over time, what is special about the device, and
// what must come out by when.
struct Scenario {
    const char* what;
    std::uint32_t key;
    std::vector<Interval> down;
    plat::LParam lParam;
    Outcome expected;
    // Absolute, as every row starts at 0. It shows how the event was handled: 0 means no sampling,
    // 300 the full window, and 1000 a wait for the release of a held key.
    std::uint32_t endMs;  // virtual time when the event is done
    // Runs after SetUp() and before the event. It stands last with a default so that rows for a
    // plain device can leave it out.
    void (*situation)() = nullptr;  // what else is true on the device
};

void menuOpen() { plat::fake::addWindow({u"MNU", u""}); }
// The foreground window's title, with a comma on either side, as an entry of the list.
void probeDisabled() { kw::serviceState.disabledList = u"\r\n,Other,Probe,"; }
// Recording needs both the flag and a settings window to receive the button. Class and title must
// be those outcomeSince() searches for, or the post would read "pass".
void recordingArmed() {
    kw::serviceState.recordArmed = true;
    plat::fake::addWindow({u"keyWARDENCls", u"keyWarden", 2});
}
void disabledWhileRecording() {
    probeDisabled();
    recordingArmed();
}
void hx4000() { kw::serviceState.isHx4000 = true; }

TEST_F(ButtonEvents, ClassifiesAndPassesOnAtHoldDelayZero) {
    // At delay 0 the key is sampled at 15, 30 and so on up to 300 ms. An interval's end counts as
    // up, so {0, 300} is already released at the last sample and is a press. A double click needs
    // a second release inside the window: with {150, 2000} the key is still down at 300, which
    // leaves a press.
    const std::vector<Scenario> cases = {
        {"press: acted on after the whole window", 0xC1, {{0, 100}}, 0, {kPress}, 300},
        {"release before the first sample", 0xC1, {{0, 10}}, 0, {kPress}, 300},
        {"double click", 0xC1, {{0, 80}, {120, 200}}, 0, {kDouble}, 300},
        {"triple click is a double click", 0xC1, {{0, 50}, {100, 150}, {200, 250}}, 0, {kDouble}, 300},
        {"hold: then waits until the release", 0xC1, {{0, 1000}}, 0, {kHold}, 1000},
        {"hold released at the last sample is a press", 0xC1, {{0, 300}}, 0, {kPress}, 300},
        {"release, then press and hold: a press", 0xC1, {{0, 100}, {150, 2000}}, 0, {kPress}, 300},
        {"second button's own press", 0xC2, {{0, 100}}, 0, {"key 23"}, 300},
        {"unassigned press goes back to the foreground window", 0xC3, {{0, 100}}, 0, {"pass C3"}, 300},
        {"unassigned hold does nothing", 0xC3, {{0, 1000}}, 0, {}, 1000},
        {"unassigned double click does nothing", 0xC2, {{0, 50}, {100, 150}}, 0, {}, 300},
        {"default profile fills an empty field", 0xC5, {{0, 100}}, 0, {"key D"}, 300},
        {"button already up: ignored", 0xC1, {}, 0, {}, 0},
        {"arrow already up: injected as it is", 0x26, {}, 0, {"key 26"}, 0},
        {"navigation key: a press, never sampled", 0x26, {{0, 1000}}, 0, {"key 27"}, 0},
        {"unassigned navigation key injects itself", 0x28, {{0, 1000}}, 0, {"key 28"}, 0},
        {"F6 looks up Down and passes on as F6", 0x75, {{0, 100}}, 0, {"key 75"}, 0},
        {"F7 looks up Up", 0x76, {{0, 100}}, 0, {"key 27"}, 0},
        {"Enter down runs its press although already up", 0x0D, {}, kEnterDown, {"key 25"}, 0},
        {"Enter up does nothing", 0x0D, {}, kEnterUp, {}, 0},
        {"menu open: Up is a plain key", 0x26, {{0, 100}}, 0, {"key 26"}, 0, menuOpen},
        {"menu open: Enter up is Enter", 0x0D, {}, kEnterUp, {"key D"}, 0, menuOpen},
        {"menu open: F7 is injected as Up", 0x76, {{0, 100}}, 0, {"key 26"}, 0, menuOpen},
        {"menu open: hardware buttons as ever", 0xC1, {{0, 100}}, 0, {kPress}, 300, menuOpen},
        {"disabled window gets the button back", 0xC1, {{0, 100}}, 0, {"pass C1"}, 0, probeDisabled},
        {"disabled window gets an arrow back", 0x26, {{0, 100}}, 0, {"pass 26"}, 0, probeDisabled},
        {"recording: button 4 to the settings program", 0xC4, {{0, 100}}, 0, {"forward C4"}, 0, recordingArmed},
        {"recording: other buttons as ever", 0xC1, {{0, 100}}, 0, {kPress}, 300, recordingArmed},
        {"recording wins over a disabled window", 0xC4, {{0, 100}}, 0, {"forward C4"}, 0, disabledWhileRecording},
        {"hx4000 0xCA is button 1", 0xCA, {{0, 100}}, 0, {kPress}, 300, hx4000},
        {"hx4000 0xCB is button 2", 0xCB, {{0, 100}}, 0, {"key 23"}, 300, hx4000},
        {"hx4000 0xCD passes on as itself", 0xCD, {{0, 100}}, 0, {"pass CD"}, 300, hx4000},
        {"hx4000 0xCB held: button 2's hold", 0xCB, {{0, 5000}}, 0, {"key 26"}, 300, hx4000},
        {"0xCB on another device: no button", 0xCB, {{0, 100}}, 0, {}, 300},
    };
    for (const Scenario& c : cases) {
        // Every row gets a fresh device, so rows do not depend on their order and a situation does
        // not reach the next row.
        SetUp();
        if (c.situation) c.situation();
        EXPECT_EQ(event(c.key, c.down, c.lParam), c.expected) << c.what;
        EXPECT_EQ(plat::fake::now(), c.endMs) << c.what;
    }
    // The key being classified is the only thing read while sampling.
    SetUp();
    event(0xC1, {{0, 100}});
    // One entry test plus twenty samples. The count takes in readings of all keys, so one reading
    // of another key would make it fail.
    EXPECT_EQ(plat::fake::callsNamed("getAsyncKeyState").size(), 21u);
    SetUp();
    event(0x26, {{0, 1000}});
    // The entry test at 0 is the only reading: a navigation key acts at once, however long it
    // stays down.
    EXPECT_EQ(readings(0x26), std::vector<std::uint32_t>{0});
}

TEST_F(ButtonEvents, SamplesTwentyTimesAtTheIntervalOfTheHoldDelay) {
    // The interval is (delay + 300) / 20 in whole milliseconds: 850 gives 1150 / 20 = 57, and 10
    // still gives 15. A delay of -5000 behaves like 0.
    const struct {
        std::int32_t delay;
        std::uint32_t interval;
    } cases[] = {{0, 15}, {10, 15}, {850, 57}, {1700, 100}, {-5000, 15}};
    for (const auto& c : cases) {
        SetUp();
        kw::settings.delay = c.delay;
        // Released after 5 ms, before any first sample, yet all twenty samples are expected: an
        // early release does not shorten the window.
        EXPECT_EQ(event(0xC1, {{0, 5}}), Outcome{kPress}) << "delay " << c.delay;
        std::vector<std::uint32_t> expected{0};
        // Samples fall on exact multiples of the interval, so at delay 850 the last one comes at
        // 20 * 57 = 1140 ms.
        for (std::uint32_t k = 1; k <= 20; ++k) expected.push_back(k * c.interval);
        EXPECT_EQ(readings(0xC1), expected) << "delay " << c.delay;
    }
    // The window is (delay + 300) ms long: a long press inside it is still a press.
    SetUp();
    kw::settings.delay = 1700;
    // Samples are 100 ms apart here: the key is down at 1900 and up at 2000, the last one.
    EXPECT_EQ(event(0xC1, {{0, 1950}}), Outcome{kPress});
    SetUp();
    kw::settings.delay = 1700;
    // Still down at the sample at 2000, so a hold; the event then lasts until the release at 2050.
    EXPECT_EQ(event(0xC1, {{0, 2050}}), Outcome{kHold});
    EXPECT_EQ(plat::fake::now(), 2050u);
}

TEST_F(ButtonEvents, MenuTestAndThePhoneProgramsReceivedCode) {
    // A phone program in front once: the received code is injected from then on.
    addApp(u"MNU", u"", 7, u"");
    // With a menu open F7 would normally be injected as Up, "key 26"; the phone program changes
    // that to the received 0x76.
    plat::fake::setForeground(addApp(u"PhoneCls", u"Phone", 43, u"/opt/cprog.exe"));
    EXPECT_EQ(event(0x76, {{0, 100}}), Outcome{"key 76"});
    plat::fake::setForeground(probe);
    EXPECT_EQ(event(0x76, {{0, 100}}), Outcome{"key 76"});
    // The flag stays set after the probe is back in front, which is why the second event gave "key
    // 76" too.
    EXPECT_TRUE(kw::serviceState.phoneApp);

    // A dialog right above the task bar counts as a menu; once the bar is on top, it does not.
    SetUp();
    // Added before the dialog, so that the dialog ends up above it.
    plat::Window taskBar = addApp(u"HHTaskBar", u"", 7, u"");
    addApp(u"Dialog", u"Settings", 8, u"");
    EXPECT_EQ(event(0x26, {{0, 100}}), Outcome{"key 26"});
    plat::setForegroundWindow(taskBar);  // raised: nothing stands above the task bar now
    // Raising the bar made it the foreground window; the probe has to be in front again for its
    // own press of Up, "key 27", to be found.
    plat::fake::setForeground(probe);
    EXPECT_EQ(event(0x26, {{0, 100}}), Outcome{"key 27"});
}

TEST_F(ButtonEvents, DisabledWindowAndRecordingGetTheButtonsBack) {
    kw::serviceState.disabledList = u"\r\n,Other,Probe,";
    EXPECT_EQ(event(0x26, {{0, 100}}), Outcome{"pass 26"});
    EXPECT_EQ(plat::fake::postedMessages().back().window, probe);
    // The button goes back with the lParam it came with, not with a rebuilt or empty one.
    EXPECT_EQ(plat::fake::postedMessages().back().lParam, 0x26u << 16);
    kw::serviceState.recordArmed = true;
    // The probe is still disabled, yet nothing is passed back to it: armed recording claims button
    // 4 even when nobody can receive it.
    EXPECT_EQ(event(0xC4, {{0, 100}}), Outcome{}) << "no settings window: dropped";

    // Another title, or the same in other letter case, is not on the list.
    SetUp();
    kw::serviceState.disabledList = u"\r\n,Other,Probe,";
    // Class and path stay the same, so the probe's profile still applies and only the title's
    // letter case differs from the list.
    plat::fake::setForeground(addApp(u"ProbeCls", u"probe", 42, kProbePath));
    EXPECT_EQ(event(0xC1, {{0, 100}}), Outcome{kPress});
    EXPECT_EQ(event(0xC4, {{0, 100}}), Outcome{"pass C4"}) << "not armed";
}

TEST_F(ButtonEvents, Hx4000HoldGuardDropsEventsUntilItFires) {
    kw::serviceState.isHx4000 = true;
    EXPECT_EQ(event(0xCA, {{0, 100}}), Outcome{kPress});
    // The guard was started even for this short press; the checks below show that it did not
    // outlive the event.
    EXPECT_EQ(plat::fake::callsNamed("setTimer").size(), 1u);
    EXPECT_TRUE(plat::fake::timers().empty()) << "released: the guard is stopped at once";
    EXPECT_EQ(kw::serviceState.holdGuardTimer, 0u);

    SetUp();
    kw::serviceState.isHx4000 = true;
    kw::settings.delay = 850;
    // The key stays down until 5000, but the event does not wait for that as on other devices; the
    // guard takes the place of the wait.
    EXPECT_EQ(event(0xCB, {{0, 5000}}), Outcome{"key 26"}) << "button 2's hold";
    EXPECT_TRUE(logged("hx4000: CB"));
    ASSERT_EQ(plat::fake::timers().size(), 1u);
    EXPECT_EQ(plat::fake::timers()[0].id, kw::IDT_HOLD_GUARD);
    // The delay of 850 plus 3000, on a clock that stood at 0 when the event came in.
    EXPECT_EQ(plat::fake::timers()[0].dueMs, 3850u);
    EXPECT_EQ(kw::serviceState.holdGuardTimer, kw::IDT_HOLD_GUARD);

    EXPECT_EQ(event(0xC1, {{0, 100}}), Outcome{}) << "dropped while the guard runs";
    plat::Message msg;
    // The fake has no other message, so it moves the clock on to the timer's due time and returns
    // its WM_TIMER.
    ASSERT_TRUE(plat::getMessage(msg));
    EXPECT_EQ(msg.message, plat::WM_TIMER);
    EXPECT_EQ(plat::fake::now(), 3850u);
    plat::dispatchMessage(msg);
    EXPECT_EQ(kw::serviceState.holdGuardTimer, 0u);
    EXPECT_TRUE(plat::fake::timers().empty());
    // 0xCB is still down until 5000; it is the fired guard, not the release, that lets buttons
    // through again.
    EXPECT_EQ(event(0xC1, {{0, 100}}), Outcome{kPress});
}

TEST_F(ButtonEvents, ForegroundProgramChoosesItsProfileAtItsFirstButtonEvent) {
    // The profile was saved with the path in lower case; the program must be recognised although
    // its path is spelled differently.
    plat::Window strict = addApp(u"StrictCls", u"Strict", 50, u"/OPT/Strict/STRICT");
    EXPECT_EQ(event(0xC5, {{0, 100}}), Outcome{"key D"}) << "probe: default profile fills in";
    plat::fake::setForeground(strict);
    EXPECT_EQ(event(0xC1, {{0, 100}}), Outcome{"key 28"}) << "strict's own press";
    EXPECT_EQ(event(0xC5, {{0, 100}}), Outcome{"pass C5"}) << "strict forbids the defaults";
    plat::fake::setForeground(probe);
    EXPECT_EQ(event(0xC1, {{0, 100}}), Outcome{kPress});
    EXPECT_EQ(event(0xC5, {{0, 100}}), Outcome{"key D"});
    plat::fake::setForeground(addApp(u"OtherCls", u"Other", 51, u"/usr/bin/other"));
    EXPECT_EQ(event(0xC1, {{0, 100}}), Outcome{"pass C1"}) << "no profile: default only";

    std::vector<std::string> apps;
    for (const auto& m : logMessages())
        if (m.rfind("App - ", 0) == 0) apps.push_back(m);
    // Six events but four lines: one for each change of the foreground program. Coming back to the
    // probe logs it again.
    EXPECT_EQ(apps, (std::vector<std::string>{"App - /opt/probe/probe (Probe, ProbeCls)",
                                              "App - /OPT/Strict/STRICT (Strict, StrictCls)",
                                              "App - /opt/probe/probe (Probe, ProbeCls)",
                                              "App - /usr/bin/other (Other, OtherCls)"}));
}

TEST_F(ButtonEvents, ForegroundChangeFindsMenuBarLeavesFullScreenAndCutsItsLogLine) {
    // A bar of another process stands in the list as well, so finding one by class alone could
    // pick the wrong window.
    addApp(u"menu_worker", u"", 99, u"");
    plat::Window ownBar = addApp(u"menu_worker", u"", 42, u"");
    // The state's timer number and the real timer are set together, because leaving full screen
    // has to clear both.
    kw::serviceState.fullScreenTimer = kw::IDT_FULLSCREEN;
    plat::setTimer(kw::serviceState.mainWindow, kw::IDT_FULLSCREEN, 200);
    // The outcome does not matter here; an event is needed because the change of foreground is
    // noticed only while one is handled.
    event(0xC3, {{0, 100}});
    EXPECT_EQ(kw::serviceState.menuBarWindow, ownBar);
    EXPECT_EQ(kw::serviceState.fullScreenTimer, 0u);
    EXPECT_TRUE(plat::fake::timers().empty());

    // Title and path of 259 characters: the line is cut to the log's buffer, never beyond.
    std::u16string longPath = u"/" + std::u16string(258, u'p');
    plat::fake::setForeground(addApp(u"LongCls", std::u16string(400, u't'), 60, longPath));
    event(0xC3, {{0, 100}});
    std::string expected = "App - /" + std::string(258, 'p') + " (" + std::string(259, 't');
    // The text before the cut has 7 + 258 + 2 + 259 = 526 characters. A kMaxLogMessage above that
    // would make resize() pad with NULs, and the class name would have to be added to the expected
    // line.
    expected.resize(kw::kMaxLogMessage);
    bool found = false;
    for (const auto& m : logMessages()) found = found || m == expected;
    EXPECT_TRUE(found);
}

TEST_F(ButtonEvents, BusyEventsTakeTheShortPathAndFaultsLeaveTheServiceReady) {
    // Plays an event arriving inside another one by setting the outer event's state by hand.
    // event() cannot be used for this, as it expects the service to be idle afterwards.
    kw::serviceState.busy = true;
    kw::serviceState.currentKey = 0xC1;
    // Scripted as down, so that the button is ignored because the service is busy and not because
    // it is already up.
    plat::fake::holdKey(0xC2, 0, 1000);
    kw::onHotKey(0x25, 0x25 << 16);
    kw::onHotKey(0xC2, 0xC2 << 16);
    EXPECT_EQ(outcomeSince(0), Outcome{"key 25"});
    EXPECT_TRUE(logged("Key C2 ignored."));
    EXPECT_TRUE(kw::serviceState.busy) << "the outer event still runs";
    EXPECT_EQ(kw::serviceState.currentKey, 0xC1u);

    SetUp();
    plat::fake::throwOn("postMessage");
    // The double records the call before it throws, so the outcome still shows it. event() also
    // checks that busy and currentKey were reset despite the exception.
    EXPECT_EQ(event(0xC3, {{0, 100}}), Outcome{"pass C3"});
    EXPECT_TRUE(logged("** Exception: WM_HOTKEY **"));
    EXPECT_EQ(event(0xC1, {{0, 100}}), Outcome{kPress});
}

}  // namespace
