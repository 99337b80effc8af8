// Internal: the test double's one state record, shared by its source files.
#pragma once
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "plat/fake.h"
#include "plat/types.h"

namespace plat::fake::detail {

struct FakeWindow {
    Window id = kNoWindow;
    std::u16string className;
    std::u16string title;
    std::uint32_t processId = 0;
    Rect rect;
    std::uint32_t style = 0;
    Window parent = kNoWindow;
    WndProc proc = nullptr;  // set for windows of this program (created or adopted)
};

struct KeyInterval {
    std::uint32_t vk = 0;
    std::uint32_t fromMs = 0;
    std::uint32_t toMs = 0;
};

struct State {
    std::vector<Call> calls;
    std::string throwOn;
    std::uint32_t nowMs = 0;
    std::uint32_t nowExtraUs = 0;  // 0..999: the performance counter's part below nowMs
    std::vector<KeyInterval> keyScript;
    std::map<std::uint32_t, std::uint32_t> scanCodes;

    std::map<Window, FakeWindow> windows;
    std::vector<Window> stacking;  // top-level windows, top first
    Window nextWindow = 0x100;
    Window foreground = kNoWindow;
    struct ForegroundStep {
        Window window = kNoWindow;
        std::uint32_t atMs = 0;
    };
    std::deque<ForegroundStep> foregroundScript;
    std::map<std::uint32_t, std::u16string> processPaths;
    std::map<std::u16string, WndProc> classes;
    int screenWidth = 240;
    int screenHeight = 320;

    std::vector<Message> posted;
    std::deque<Message> queue;  // messages for this program's windows
    bool quitPosted = false;
    int exitCode = 0;
    std::vector<Timer> timers;

    bool windowManager = false;
    std::vector<Window> fullScreen;  // windows the window manager shows in full screen
    bool showingDesktop = false;

    bool rotationSupported = true;
    std::uint32_t orientation = 0;
    bool displayPowerSupported = false;
    bool displayOn = true;
    std::uint32_t volume = 0xFFFFFFFFu;
};

State& state();
void record(const char* name, std::initializer_list<std::int64_t> args);
void record(const char* name, std::vector<std::int64_t> args);

FakeWindow* findFake(Window window);
bool isOwnWindow(Window window);

}  // namespace plat::fake::detail
