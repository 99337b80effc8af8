// The test double's state and the test-control operations of plat/fake.h.
#include <algorithm>
#include <stdexcept>

#include "fake_state.h"

namespace plat::fake {

namespace detail {

// Keeps the double's whole state in one record, built on first use, and gives a test the functions
// that arrange it and read it back. The plat:: functions of the double work on this same record,
// so what a test sets here is what the code under test reads next. Their calls are logged through
// record, which is also the place where a fault armed by throwOn goes off.
State& state() {
    static State s;
    return s;
}

void record(const char* name, std::initializer_list<std::int64_t> args) {
    // The explicit vector selects the other overload; passing args on as it is would call this one
    // again without end.
    record(name, std::vector<std::int64_t>(args));
}

void record(const char* name, std::vector<std::int64_t> args) {
    state().calls.push_back(Call{name, std::move(args)});
    if (!state().throwOn.empty() && state().throwOn == name) {
        // Disarmed before the throw, so the fault strikes once and a retry gets through. The
        // failed call is already in the log by then.
        state().throwOn.clear();
        throw std::runtime_error(std::string("fault in ") + name);
    }
}

FakeWindow* findFake(Window window) {
    // The map keeps its elements in place, so the pointer stays good while other windows come and
    // go, until this one is erased or reset runs.
    auto it = state().windows.find(window);
    return it == state().windows.end() ? nullptr : &it->second;
}

bool isOwnWindow(Window window) {
    const FakeWindow* w = findFake(window);
    return w && w->proc;
}

}  // namespace detail

using detail::state;

std::ostream& operator<<(std::ostream& out, const Call& call) {
    out << call.name << '(';
    // A timer call prints as setTimer(0x100, 0x1, 0x32); std::dec afterwards leaves the stream
    // decimal for its next user.
    for (std::size_t i = 0; i < call.args.size(); ++i) out << (i ? ", " : "") << "0x" << std::hex << call.args[i] << std::dec;
    return out << ')';
}

void reset() { state() = detail::State{}; }

const std::vector<Call>& calls() { return state().calls; }

std::vector<Call> callsNamed(std::string_view name) {
    std::vector<Call> out;
    for (const Call& c : state().calls)
        if (c.name == name) out.push_back(c);
    return out;
}

void clearCalls() { state().calls.clear(); }

void throwOn(std::string_view name) { state().throwOn = name; }

std::uint32_t now() { return state().nowMs; }
void setNow(std::uint32_t ms) {
    state().nowMs = ms;
    state().nowExtraUs = 0;
}

void holdKey(std::uint32_t vk, std::uint32_t fromMs, std::uint32_t toMs) {
    state().keyScript.push_back({vk, fromMs, toMs});
}

void setScanCode(std::uint32_t vk, std::uint32_t scan) { state().scanCodes[vk] = scan; }

Window addWindow(const WindowSpec& desc) {
    detail::State& s = state();
    detail::FakeWindow w;
    // Ids only count up, so the order of the windows map is the order of creation; the child and
    // sibling lookups rely on that.
    w.id = s.nextWindow++;
    w.className = desc.className;
    w.title = desc.title;
    w.processId = desc.processId;
    w.rect = desc.rect;
    w.style = desc.style;
    w.parent = desc.parent;
    s.windows[w.id] = w;
    if (desc.parent == kNoWindow) s.stacking.insert(s.stacking.begin(), w.id);
    if (!desc.modulePath.empty()) s.processPaths[desc.processId] = desc.modulePath;
    return w.id;
}

void setForeground(Window window) { state().foreground = window; }

void scriptForeground(Window window, std::uint32_t atMs) {
    // Only the front step is ever tested: with steps given for 500 and then 200, neither applies
    // until 500, and then both do.
    state().foregroundScript.push_back({window, atMs});
}

void setProcessPath(std::uint32_t processId, std::u16string_view modulePath) {
    state().processPaths[processId] = std::u16string(modulePath);
}

std::vector<Window> stackingOrder() { return state().stacking; }

Rect windowRect(Window window) {
    const detail::FakeWindow* w = detail::findFake(window);
    return w ? w->rect : Rect{};
}

void setScreenSize(int width, int height) {
    state().screenWidth = width;
    state().screenHeight = height;
}

std::vector<Message> postedMessages() { return state().posted; }

std::vector<Timer> timers() { return state().timers; }

void setWindowManager(bool runs) { state().windowManager = runs; }
bool showingDesktop() { return state().showingDesktop; }

void setRotationSupported(bool supported) { state().rotationSupported = supported; }
void setOrientation(std::uint32_t orientation) { state().orientation = orientation; }
std::uint32_t orientation() { return state().orientation; }

void setVolume(std::uint32_t volume) { state().volume = volume; }
std::uint32_t volume() { return state().volume; }

}  // namespace plat::fake
