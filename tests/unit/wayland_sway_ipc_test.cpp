// sway's IPC without a compositor: the JSON reader on well-formed and hostile replies, the
// message framing over split and malformed byte streams, and the rule that gives a foreign
// toplevel the process of its sway window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json.h"
#include "sway_ipc.h"
#include "sway_windows.h"

using namespace plat::wayland;

TEST(SwayJson, ReadsWhatTheCompositorSendsAndRefusesTheRest) {
    auto v = parseJson(R"( {"id": 12, "name": "A \"q\" \u00e9\ud83d\ude00\\", "pid": 4321,
        "focused": true, "app_id": null, "list": [1, -2.5e1, "x", [], {}], "big": 1e300} )");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->wholeAt("id"), 12);
    EXPECT_EQ(v->stringAt("name"), "A \"q\" \u00e9\U0001F600\\");
    EXPECT_TRUE(v->boolAt("focused"));
    EXPECT_EQ(v->stringAt("app_id", "none"), "none") << "null is no string";
    EXPECT_EQ(v->wholeAt("big"), -1) << "no whole number beyond 2^53";
    ASSERT_EQ(v->member("list")->items.size(), 5u);
    EXPECT_EQ(v->member("list")->items[1].number, -25);
    EXPECT_EQ(parseJson(R"("\ud800x")")->text, "\uFFFDx") << "a lone surrogate";

    const std::string deep(kMaxJsonDepth + 2, '[');
    for (const std::string& bad : std::vector<std::string>{"", "{", R"({"a" 1})", R"({"a":1,})", "[1 2]", "tru", "01x", "1.",
                            "\"open", "\"tab\there\"", R"("\x")", R"("\u12")", "{} {}",
                            R"({"a":-})", deep + std::string(kMaxJsonDepth + 2, ']')})
        EXPECT_FALSE(parseJson(bad)) << bad.substr(0, 40);
}

TEST(SwayIpcFraming, MessagesAreTakenWholeFromAStreamInAnyPieces) {
    std::string stream = encodeIpcMessage(kIpcGetTree, "") +
                         encodeIpcMessage(kIpcWindowEvent, R"({"change":"focus"})");
    ASSERT_EQ(stream.size(), 14u + 14u + 18u);
    EXPECT_EQ(stream.substr(0, 6), "i3-ipc");
    // Fed one byte at a time, each message appears exactly when its last byte arrives.
    std::string buffer;
    std::vector<IpcMessage> got;
    for (char c : stream) {
        buffer += c;
        IpcMessage m;
        while (takeIpcMessage(buffer, m) == IpcDecode::complete) got.push_back(m);
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, kIpcGetTree);
    EXPECT_EQ(got[0].payload, "");
    EXPECT_EQ(got[1].type, kIpcWindowEvent);
    EXPECT_EQ(got[1].payload, R"({"change":"focus"})");
    EXPECT_TRUE(buffer.empty());

    IpcMessage m;
    std::string wrongMagic = "i3-ipX" + std::string(8, '\0');
    EXPECT_EQ(takeIpcMessage(wrongMagic, m), IpcDecode::malformed);
    std::string early = "i4";
    EXPECT_EQ(takeIpcMessage(early, m), IpcDecode::malformed) << "refused before it is whole";
    std::string huge = encodeIpcMessage(kIpcGetTree, "");
    std::uint32_t length = kIpcMaxPayload + 1;
    huge.replace(6, 4, reinterpret_cast<const char*>(&length), 4);
    EXPECT_EQ(takeIpcMessage(huge, m), IpcDecode::malformed) << "never waits for 64 MiB more";
}

namespace {

std::vector<SwayWindow> tree(const std::string& json) {
    auto v = parseJson(json);
    EXPECT_TRUE(v) << json;
    return v ? windowsOfTree(*v) : std::vector<SwayWindow>{};
}

void event(std::vector<SwayWindow>& windows, const std::string& json) {
    auto v = parseJson(json);
    ASSERT_TRUE(v) << json;
    applyWindowEvent(windows, *v);
}

// A get_tree reply in sway's shape: root, output, workspace, a split container, a floating
// window and an X client (class instead of app_id).
const char* kTree = R"({"id":1,"type":"root","nodes":[{"id":3,"type":"output","name":"HEADLESS-1",
  "nodes":[{"id":4,"type":"workspace","nodes":[
    {"id":5,"type":"con","name":null,"nodes":[
      {"id":6,"type":"con","name":"Notes","app_id":"org.notes","pid":100,"focused":false,"nodes":[]},
      {"id":7,"type":"con","name":"Notes","app_id":"org.notes","pid":200,"focused":true,"nodes":[]}]},
    {"id":8,"type":"con","name":"Term","app_id":"foot","pid":300,"nodes":[]}],
   "floating_nodes":[{"id":9,"type":"floating_con","name":"Calc","app_id":"calc","pid":400},
    {"id":10,"type":"floating_con","name":"xclock","app_id":null,"pid":500,
     "window_properties":{"class":"XClock"}}]}]}]})";

}  // namespace

TEST(SwayWindows, TheTreeGivesEveryWindowWithItsProcess) {
    auto windows = tree(kTree);
    ASSERT_EQ(windows.size(), 5u) << "containers without a process are no windows";
    EXPECT_EQ(windows[2].appId, "foot");
    EXPECT_EQ(windows[2].pid, 300u);
    EXPECT_EQ(windows[3].title, "Calc");
    EXPECT_EQ(windows[4].appId, "XClock");
    EXPECT_TRUE(windows[1].focused);
    EXPECT_TRUE(tree(R"({"nodes":[{"id":1,"pid":-3},{"id":2,"pid":"7"},{"pid":9}]})").empty());
}

TEST(SwayWindows, AToplevelGetsTheProcessOfItsWindowByTheMatchingRule) {
    auto windows = tree(kTree);
    struct Case {
        const char* appId;
        const char* title;
        bool activated;
        std::uint32_t pid;
    } cases[] = {
        {"foot", "Term", false, 300},
        {"foot", "Term ~", false, 300},     // a title newer than sway's report: app_id alone
        {"calc", "Calc", true, 400},
        {"XClock", "xclock", false, 500},
        {"org.notes", "Notes", false, 0},   // two programs alike: no guess
        {"org.notes", "Notes", true, 200},  // the activated one is sway's focused one
        {"none", "Term", false, 0},
        {"", "", false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchProcessId(windows, c.appId, c.title, c.activated), c.pid)
            << c.appId << " / " << c.title << " activated " << c.activated;
}

// X clients a desktop keeps for itself, as sway names their _NET_WM_WINDOW_TYPE: desktop and
// dock are "unknown" to sway 1.7; a window of no type has no window_type at all.
TEST(SwayWindows, TheDesktopsOwnXWindowsAreToldApart) {
    auto windows = tree(R"({"nodes":[
      {"id":1,"name":"Desktop","pid":10,"window_properties":{"class":"Xfdesktop","window_type":"unknown"}},
      {"id":2,"name":"Panel","pid":11,"window_properties":{"class":"Panel","window_type":"dock"}},
      {"id":3,"name":"Desk","pid":12,"window_properties":{"class":"Desk","window_type":"desktop"}},
      {"id":4,"name":"xterm","pid":13,"window_properties":{"class":"XTerm"}},
      {"id":5,"name":"Dialog","pid":14,"window_properties":{"class":"Dlg","window_type":"dialog"}},
      {"id":6,"name":"Pad","pid":15,"window_properties":{"class":"Pad","window_type":"normal"}},
      {"id":7,"name":"Pad","pid":16,"window_properties":{"class":"Pad","window_type":"unknown"}},
      {"id":8,"name":"Term","app_id":"foot","pid":17}]})");
    struct Case {
        const char* appId;
        const char* title;
        bool desktopPart;
    } cases[] = {
        {"Xfdesktop", "Desktop", true}, {"Xfdesktop", "Desktop ~", true}, {"Panel", "Panel", true},
        {"Desk", "Desk", true},         {"XTerm", "xterm", false},        {"Dlg", "Dialog", false},
        {"Pad", "Pad", false},  // an application's window among them: not all are the desktop's
        {"foot", "Term", false},        {"none", "x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchDesktopPart(windows, c.appId, c.title), c.desktopPart)
            << c.appId << " / " << c.title;
}

TEST(SwayWindows, WindowEventsKeepTheListCurrent) {
    auto windows = tree(kTree);
    event(windows, R"({"change":"new","container":{"id":20,"name":"Two","app_id":"kw.two","pid":600}})");
    EXPECT_EQ(matchProcessId(windows, "kw.two", "Two", false), 600u);
    event(windows, R"({"change":"title","container":{"id":20,"name":"Renamed","app_id":"kw.two","pid":600}})");
    EXPECT_EQ(windows.back().title, "Renamed");
    // Focus moves to the first Notes window: the activated Notes is now that one's process.
    event(windows, R"({"change":"focus","container":{"id":6,"name":"Notes","app_id":"org.notes","pid":100,"focused":true}})");
    EXPECT_EQ(matchProcessId(windows, "org.notes", "Notes", true), 100u);
    event(windows, R"({"change":"title","container":{"id":7,"name":"Notes","app_id":"org.notes","pid":200,"focused":true}})");
    EXPECT_EQ(matchProcessId(windows, "org.notes", "Notes", true), 100u) << "only focus moves the focus";
    // A closed window leaves; its twin alone remains.
    event(windows, R"({"change":"close","container":{"id":6,"name":"Notes","app_id":"org.notes","pid":100}})");
    EXPECT_EQ(matchProcessId(windows, "org.notes", "Notes", false), 200u);
    std::size_t count = windows.size();
    event(windows, R"({"change":"new"})");
    event(windows, R"({"change":"new","container":{"id":30,"name":"No process"}})");
    EXPECT_EQ(windows.size(), count) << "events without a window change nothing";
}
