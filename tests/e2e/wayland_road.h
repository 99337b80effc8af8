// The road that every Wayland compositor's suite runs alike: sway's and KWin's typed tests
// (wayland_system_test.cpp) and GNOME's (gnome_system_test.cpp, whose heavy shell starts once
// for all its cases). The fixture and the shared cases' bodies; each suite names its tests.
#pragma once
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "action_fixture.h"
#include "wayland_fixture.h"

namespace kwtest {

template <class Compositor>
class WaylandRoad : public ActionTestOn<WaylandSystemOn<Compositor>> {
protected:
    // An application profile of the probe program `program`, chosen by its path.
    void writeAppProfile(const std::string& name, const std::string& program, int flags,
                         const std::map<int, std::string>& fields) {
        std::string path = program[0] == '/' ? program : programPath(program);
        this->writeProfile(name, profileBytes(flags, fields, appIdentity("kwwlprobe", path, program)));
    }
    void setHoldDelay(std::uint32_t ms) {
        this->setDword(plat::RegRoot::currentUser, u"Software\\quillWorx\\keyWarden", u"delay", ms);
    }

    // Button 1 (<Application switch>, keyRouter logging) pressed once for each probe in turns,
    // each press after the last one's log line, so that none is a double click: each brings
    // that probe forward, and front() (the app_id in front) then names it.
    template <class Front>
    void expectSwitchesInTurn(std::initializer_list<std::pair<Helper*, const char*>> turns,
                              Front front) {
        auto switches = [&] {
            auto lines = this->logMessages();
            return std::count(lines.begin(), lines.end(), std::string("action: M2"));
        };
        long pressed = 0;
        for (const auto& [probe, appId] : turns) {
            std::size_t at = probe->lines.seen.size();
            ASSERT_TRUE(this->press(kButtonKeys[0]));
            ++pressed;
            EXPECT_TRUE(waitFor([&] { return switches() == pressed; }, 5000))
                << ::testing::PrintToString(this->logMessages());
            EXPECT_FALSE(probe->lines.await("state activated=1", 5000, &at).empty())
                << "press " << pressed << ": " << ::testing::PrintToString(this->logMessages());
            EXPECT_EQ(front(), appId);
        }
    }

    // Button 1 gives two programs with different paths their own profile's key each, and a
    // third with no profile the default's; back at the first, its own again.
    void eachProgramGetsItsOwnProfileAndAThirdTheDefault() {
        writeAppProfile("one", "kwwlprobe", 0, {{0, "S2"}});
        writeAppProfile("two", "kwwlprobe2", 0, {{0, "S1"}});
        this->writeProfile("default", profileBytes(0, {{0, "S6"}}));
        // A third program: the probe under a path no profile names.
        std::string third = this->root.path + "/ProbeThree";
        std::filesystem::copy_file(programPath("kwwlprobe"), third);
        chmod(third.c_str(), 0700);
        this->startRouter(true);

        Helper& one = this->probe("kwwlprobe", "One", "kw.one");
        std::size_t atOne = 0, atTwo = 0, atThree = 0;
        ASSERT_TRUE(this->press(kButtonKeys[0]));
        EXPECT_EQ(this->nextKey(one, atOne), "Down");

        Helper& two = this->probe("kwwlprobe2", "Two", "kw.two");
        ASSERT_TRUE(this->press(kButtonKeys[0]));
        EXPECT_EQ(this->nextKey(two, atTwo), "Up");

        Helper& three = this->probe(third, "Three", "kw.three");
        ASSERT_TRUE(this->press(kButtonKeys[0]));
        EXPECT_EQ(this->nextKey(three, atThree), "Next") << "the default profile's assignment";

        // Back to the first program by the compositor's own focus change.
        ASSERT_TRUE(this->focus("kw.one"));
        ASSERT_TRUE(this->press(kButtonKeys[0]));
        EXPECT_EQ(this->nextKey(one, atOne), "Down");
        EXPECT_TRUE(this->quiet(two, atTwo, 300) && this->quiet(three, atThree, 0));
    }

    // MT text of kwShortcuts.txt: "Hi!", Enter ("~") and Ctrl+C ("^c"), as the application
    // reads them (with the modifiers in force; the modifier keys themselves left out).
    void typedTextArrivesWithEnterAndCtrl() {
        writeHostFile(hostFile(this->root, "\\My Documents\\keyWarden\\kwShortcuts.txt"),
                      "sig\xA7Hi!~^c\r\n");
        writeAppProfile("one", "kwwlprobe", 0, {{0, "MTsig"}});
        this->startRouter();
        Helper& one = this->probe("kwwlprobe", "One", "kw.one");
        ASSERT_TRUE(this->press(kButtonKeys[0]));
        one.lines.pump(2000);
        std::vector<std::string> typed;
        std::vector<unsigned> mods;
        for (const std::string& l : one.lines.startingWith("key press ")) {
            char sym[64] = {};
            unsigned state = 0;
            ASSERT_EQ(std::sscanf(l.c_str(), "key press %63s 0x%x", sym, &state), 2) << l;
            std::string name = sym;
            if (name.rfind("Shift", 0) == 0 || name.rfind("Control", 0) == 0) continue;
            typed.push_back(name);
            mods.push_back(state);
        }
        ASSERT_EQ(typed, (std::vector<std::string>{"H", "i", "exclam", "Return", "c"}))
            << ::testing::PrintToString(one.lines.seen);
        constexpr unsigned ctrl = 0x4;
        EXPECT_EQ(mods[4] & ctrl, ctrl) << "Ctrl+C";
        EXPECT_EQ(mods[3] & ctrl, 0u);
    }
};

}  // namespace kwtest
