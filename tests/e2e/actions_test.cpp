// The actions end to end on Xvfb: kwaction performs assignments exactly as keyRouter does after
// a button event, with the probe application in front, and the probe, marker programs, the
// registry and the log show what each action did.
#include "action_fixture.h"

#include "macro_bytes.h"
#include "plat/desktop.h"
#include "plat/sound.h"
#include "plat/text.h"
#include "plat/window.h"

namespace {

using kwtest::Helper;

class Actions : public kwtest::ActionTest {
protected:
    // Runs kwaction with the steps; its "result N" values.
    std::vector<int> act(const std::vector<std::string>& steps) {
        kwtest::Child c = kwtest::spawn(kwtest::binPath("kwaction"), steps, true);
        kwtest::Lines lines{&c};
        std::string done = lines.await("done", 30000);
        EXPECT_FALSE(done.empty()) << "kwaction did not finish";
        EXPECT_EQ(kwtest::waitExit(c, 5000), 0);
        std::vector<int> results;
        for (const std::string& l : lines.startingWith("result "))
            results.push_back(std::stoi(l.substr(7)));
        foreground = lines.await("foreground ", 0);
        return results;
    }
    std::string foreground;
};

TEST_F(Actions, LookupFallsBackToDefaultUnlessForbidden) {
    // Button 1: app press S2; button 2: only the default's S1; button 3: "00"; button 4: an
    // unknown code; button 5 nothing anywhere. Fields: press of entry e is 3 * (e - 1).
    writeProbeProfile(0, {{0, "S2"}, {3, ""}, {6, "00"}, {9, "A9"}, {1, "S6"}, {2, "S7"}});
    writeProfile("default", kwtest::profileBytes(0, {{3, "S1"}, {12, ""}}));
    Helper& probe = helper("kwprobe", {});
    auto results = act({"0xC1", "0", "0xC1", "1", "0xC1", "2", "0xC2", "0", "0xC3", "0",
                        "0xC4", "0", "0xC5", "0", "0x41", "0"});
    EXPECT_EQ(foreground, "foreground " + probe.window + " probe");
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 0, 0, -1, 0}));
    EXPECT_EQ(probeKeys(probe, 800), (std::vector<std::string>{"Down", "Next", "Home", "Up"}));

    // The same profile forbidding defaults: button 2 finds nothing and nothing is typed.
    writeProbeProfile(1, {{0, "S2"}});
    std::size_t before = probe.lines.seen.size();
    EXPECT_EQ(act({"0xC2", "0", "0xC1", "0"}), (std::vector<int>{-1, 0}));
    probe.lines.pump(800);
    std::vector<std::string> after(probe.lines.seen.begin() + before, probe.lines.seen.end());
    std::vector<std::string> presses;
    for (const auto& l : after)
        if (l.rfind("key press ", 0) == 0) presses.push_back(l.substr(10, l.find(' ', 10) - 10));
    EXPECT_EQ(presses, std::vector<std::string>{"Down"});
}

TEST_F(Actions, LoggingShowsEveryLookupEvenAnEmptyOne) {
    writeProbeProfile(0, {{0, "00"}});
    helper("kwprobe", {});
    act({"0xC1", "0", "0xC2", "0"});  // logging off: nothing written
    EXPECT_TRUE(logMessages().empty());
    act({"log", "0xC1", "0", "0xC2", "0", "0x41", "0"});
    EXPECT_EQ(logMessages(), (std::vector<std::string>{"action: 00", "action: "}))
        << "a key outside the table is not looked up";
}

TEST_F(Actions, KeystrokeTextTypesEnterCtrlAndCharacters) {
    kwtest::writeHostFile(kwtest::hostFile(root, "\\My Documents\\keyWarden\\kwShortcuts.txt"),
                          "sigx\xA7wrong\r\nsig\xA7Hi!~^c\r\nlast\xA7z\r\n");
    writeProbeProfile(0, {{0, "MTsig"}, {3, "MTnone"}});
    Helper& probe = helper("kwprobe", {});
    EXPECT_EQ(act({"0xC2", "0", "0xC1", "0"}), (std::vector<int>{0, 0}));
    probe.lines.pump(1500);
    // H, i and "!" typed as characters (the probe names a key by its unshifted symbol), then
    // Enter, then c with Ctrl held.
    std::vector<std::string> presses;
    std::vector<unsigned> states;
    for (const auto& l : probe.lines.startingWith("key press ")) {
        char sym[64] = {};
        unsigned state = 0;
        ASSERT_EQ(std::sscanf(l.c_str(), "key press %63s 0x%x", sym, &state), 2) << l;
        if (std::string(sym).rfind("Shift", 0) == 0 || std::string(sym).rfind("Control", 0) == 0)
            continue;
        presses.push_back(sym);
        states.push_back(state);
    }
    ASSERT_EQ(presses, (std::vector<std::string>{"h", "i", "1", "Return", "c"}))
        << ::testing::PrintToString(probe.lines.seen);
    constexpr unsigned shift = 0x1, ctrl = 0x4;
    EXPECT_EQ(states[0] & (shift | ctrl), shift);
    EXPECT_EQ(states[1] & (shift | ctrl), 0u);
    EXPECT_EQ(states[2] & (shift | ctrl), shift) << "\"!\" is not Page Up";
    EXPECT_EQ(states[3] & (shift | ctrl), 0u);
    EXPECT_EQ(states[4] & (shift | ctrl), ctrl) << "Ctrl+C, not Ctrl+number pad 3";
}

TEST_F(Actions, ShortcutsDocumentsAndRefusedNames) {
    markerProgram("\\Windows\\marker.exe", "marker");
    // The shortcut directly in the Start Menu wins over the one in a sub-folder listed first.
    kwtest::writeHostFile(kwtest::hostFile(root, "\\Windows\\Start Menu\\A\\Marker.lnk"),
                          "19#\\Windows\\marker.exe sub");
    kwtest::writeHostFile(kwtest::hostFile(root, "\\Windows\\Start Menu\\marker.lnk"),
                          "19#\\Windows\\marker.exe top");
    std::string opener = root.path + "/opener.sh";
    kwtest::writeHostFile(opener, "#!/bin/sh\necho \"opened $*\" >> '" + markerFile + "'\n");
    chmod(opener.c_str(), 0700);
    setString(plat::RegRoot::localMachine, u"Platform", u"Opener", plat::fromUtf8(opener));
    std::string doc = kwtest::hostFile(root, "\\My Documents\\letter.txt");
    kwtest::writeHostFile(doc, "Dear");

    writeProbeProfile(0, {{0, "Marker"},
                          {3, "DC\\My Documents\\letter.txt"},
                          {6, "..\\Windows\\marker"},
                          {9, "MC..\\..\\evil.mac"},
                          {12, "NoSuchShortcut"}});
    helper("kwprobe", {});
    EXPECT_EQ(act({"0xC1", "0", "0xC2", "0", "0xC3", "0", "0xC4", "0", "0xC5", "0"}),
              (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_TRUE(awaitMarker("marker top"));
    EXPECT_TRUE(awaitMarker("opened " + doc));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(markerLines().size(), 2u) << ::testing::PrintToString(markerLines());
    EXPECT_TRUE(logHas("* Name refused: ..\\Windows\\marker"));
    EXPECT_TRUE(logHas("* Name refused: ..\\..\\evil.mac"));
}

TEST_F(Actions, ProgramsAndAppletsStartWithTheirCommandLines) {
    markerProgram("\\Windows\\ctlpnl.exe", "ctlpnl");
    markerProgram("\\Windows\\remnet.exe", "remnet");
    markerProgram("\\Windows\\power.exe", "power");
    markerProgram("\\Program Files\\keyWARDEN\\rotate.exe", "rotate");
    std::string reboot = root.path + "/reboot.sh";
    kwtest::writeHostFile(reboot, "#!/bin/sh\necho \"reboot\" >> '" + markerFile + "'\n");
    chmod(reboot.c_str(), 0700);
    setString(plat::RegRoot::localMachine, u"Platform", u"RebootCommand", plat::fromUtf8(reboot));
    setString(plat::RegRoot::localMachine, u"Platform", u"OEMInfo", u"Dell Axim X51");

    struct Case {
        const char* code;
        std::string marker;
    } cases[] = {
        {"A4", "ctlpnl cplmain.cpl,13,0"}, {"A5", "power "},   // powerg.exe absent
        {"A6", "ctlpnl cplmain.cpl,4,0"},  {"A7", "ctlpnl backlight.cpl"},
        {"A8", "remnet "},                 {"M5", "rotate "},
        {"M8", "reboot"},
    };
    std::map<int, std::string> fields;
    std::vector<std::string> steps;
    int field = 0;
    for (const Case& c : cases) {
        fields[field] = c.code;
        steps.insert(steps.end(), {std::to_string(0xC1 + field / 3), std::to_string(field % 3)});
        ++field;
    }
    writeProbeProfile(0, fields);
    helper("kwprobe", {});
    act(steps);
    for (const Case& c : cases) EXPECT_TRUE(awaitMarker(c.marker)) << c.code;

    // Without power.exe the power action opens the control panel's applet 3, and a device
    // that is neither an iPAQ nor an Axim gets the backlight through the main applet.
    std::filesystem::remove(kwtest::hostFile(root, "\\Windows\\power.exe"));
    setString(plat::RegRoot::localMachine, u"Platform", u"OEMInfo", u"Generic");
    writeProbeProfile(0, {{0, "A5"}, {1, "A7"}});
    act({"0xC1", "0", "0xC1", "1"});
    EXPECT_TRUE(awaitMarker("ctlpnl cplmain.cpl,3,0"));
    EXPECT_TRUE(awaitMarker("ctlpnl cplmain.cpl,6,0"));
}

TEST_F(Actions, VolumeStepsAndClamps) {
    const std::u16string_view key = u"ControlPanel\\Volume";
    auto volume = [&] {
        plat::RegKey k;
        std::uint32_t v = 0x12345;
        if (plat::regOpenKey(plat::RegRoot::currentUser, key, k)) {
            plat::regGetDword(k, u"Volume", v);
            plat::regCloseKey(k);
        }
        return v;
    };
    writeProbeProfile(0, {{0, "V1"}, {1, "V2"}, {2, "V7"}});
    helper("kwprobe", {});

    // No key: nothing is created and nothing stepped.
    act({"0xC1", "0"});
    plat::RegKey k;
    EXPECT_FALSE(plat::regOpenKey(plat::RegRoot::currentUser, key, k));

    setDword(plat::RegRoot::currentUser, key, u"Volume", 0xEEEEEEEE);
    act({"0xC1", "0"});
    EXPECT_EQ(volume(), 0xFFFFFFFFu);
    act({"0xC1", "1", "0xC1", "1"});
    EXPECT_EQ(volume(), 0xBBBBBBBBu);
    std::uint32_t device = 0;
    ASSERT_TRUE(plat::waveOutGetVolume(device));
    EXPECT_EQ(device, 0xBBBBBBBBu) << "the device follows the registry";
    act({"0xC1", "2"});  // any V code other than V2 steps up
    EXPECT_EQ(volume(), 0xDDDDDDDDu);
    setDword(plat::RegRoot::currentUser, key, u"Volume", 0x11111111);
    act({"0xC1", "1"});
    EXPECT_EQ(volume(), 0u);
}

TEST_F(Actions, CloseSwitchAndFullScreenActOnWindows) {
    // Two probes: the lower one is what the switch brings forward.
    Helper& lower = helper("kwprobe", {"Lower", "kwProbe", "240", "268", "0", "26"});
    Helper& upper = helper("kwprobe", {"Upper", "kwProbe", "240", "268", "0", "26"});
    writeProbeProfile(0, {{0, "M2"}, {1, "M4"}, {2, "M3"}});

    act({"0xC1", "0"});
    plat::Window lowerWindow = std::stoul(lower.window);
    EXPECT_TRUE(kwtest::waitFor([&] { return plat::getForegroundWindow() == lowerWindow; }, 5000))
        << "foreground " << plat::getForegroundWindow();

    // Full screen and back in one run: the timer step moves the window to the top.
    plat::Rect rect;
    act({"0xC1", "1", "wait", "700", "0xC1", "1"});
    ASSERT_TRUE(plat::getWindowRect(lowerWindow, rect));
    EXPECT_EQ((std::vector<int>{rect.left, rect.top, rect.right, rect.bottom}),
              (std::vector<int>{0, 26, 240, 294})) << "restored";
    act({"0xC1", "1", "wait", "700"});
    ASSERT_TRUE(plat::getWindowRect(lowerWindow, rect));
    EXPECT_EQ((std::vector<int>{rect.left, rect.top, rect.right, rect.bottom}),
              (std::vector<int>{0, 0, 240, 320})) << "full screen";

    // Close goes to the window in front.
    act({"0xC1", "2"});
    EXPECT_FALSE(lower.lines.await("close", 5000).empty());
    EXPECT_TRUE(upper.lines.await("close", 500).empty());
}

TEST_F(Actions, MacroIsPlayedThroughTheTouchFilterIntoTheProbe) {
    // The device host takes tapShim as its touch driver only when told so before it starts.
    kwtest::stop(devhost);
    setString(plat::RegRoot::localMachine, u"HARDWARE\\DEVICEMAP\\TOUCH", u"DriverName",
              u"tapShim.dll");
    setString(plat::RegRoot::currentUser, u"Software\\quillWorx\\keyWarden", u"DriverName",
              u"simtouch.dll");
    devhost = kwtest::spawn(kwtest::binPath("devhost"), {"-v"});
    ASSERT_TRUE(kwtest::devhostAnswers(10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // playback thread up

    std::string macro = kwtest::macroBytes({{3, 400, 800, 0}, {1, 400, 800, 50}});
    kwtest::writeHostFile(kwtest::hostFile(root, "\\My Documents\\keyWarden\\tap.mac"), macro);
    writeProbeProfile(0, {{0, "MCtap.mac"}});
    Helper& probe = helper("kwprobe", {});
    act({"0xC1", "0"});
    std::string press = probe.lines.await("button press 1 100 200", 8000);
    EXPECT_FALSE(press.empty()) << ::testing::PrintToString(probe.lines.seen);
    EXPECT_FALSE(probe.lines.await("button release 1", 3000).empty());
}

}  // namespace
