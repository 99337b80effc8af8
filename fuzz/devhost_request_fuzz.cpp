// libFuzzer target: the device host's request lines, as any program of the user may send
// them. The first byte picks a request's name, the rest is its argument text; the whole input
// is also read as a line of its own. A line that parses must come back the same when its
// record is written out again, and no text may exceed its bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "devhost_link.h"
#include "hex_word.h"
#include "input_timing.h"
#include "request_parse.h"

using devhost::Request;
using devhost::RequestKind;

namespace {

// The first input byte picks one of these as the request word, so the fuzzer needn't guess it. The
// names match the cases in lineOf; a kind left out here is reached only through the raw line.
const char* const kNames[] = {"PING",  "HOTKEY", "UNHOTKEY", "UNREGFUNC1", "HOTKEYS",  "KEYBD",
                              "POSTKEYBD", "MOUSE", "KEYSTATE", "EVENT",   "SET",      "RESET",
                              "WAIT",  "WINDOW", "UNWINDOW", "TITLE",    "FINDWINDOW", "WINDOWINFO",
                              "POST"};

// The overloads keep sign and width for the record's numbers. A std::uint64_t argument would be
// ambiguous and fail to compile.
std::string n(std::int64_t v) { return std::to_string(v); }
std::string n(std::int32_t v) { return std::to_string(v); }
std::string n(std::uint32_t v) { return std::to_string(v); }

// The record written out as a line again.
std::string lineOf(const Request& r) {
    std::string name = devhost::requestName(r.kind);
    auto words = [&](std::initializer_list<std::string> rest) {
        std::string line = name;
        for (const std::string& w : rest) line += " " + w;
        return line;
    };
    switch (r.kind) {
    case RequestKind::ping:
    case RequestKind::hotKeys:
    case RequestKind::set:
    case RequestKind::reset:
        return name;
    case RequestKind::hotKey:
        // The fifth word is optional: a zero since is written as four words. A negative one would
        // be lost here, which is why check rules it out before calling lineOf.
        if (r.since > 0) return words({n(r.window), n(r.id), n(r.modifiers), n(r.vk), n(r.since)});
        return words({n(r.window), n(r.id), n(r.modifiers), n(r.vk)});
    case RequestKind::unHotKey:
        return words({n(r.window), n(r.id)});
    case RequestKind::unregFunc1:
        return words({n(r.modifiers), n(r.vk)});
    case RequestKind::keybd:
        return words({n(r.vk), n(r.flags)});
    case RequestKind::postKeybd:
        return words({n(r.vk), n(r.flags), n(r.ch)});
    case RequestKind::mouse:
        return words({n(r.flags), n(r.dx), n(r.dy)});
    case RequestKind::keyState:
        return words({n(r.vk)});
    case RequestKind::event:
        return words({plat::hexWord(r.name), r.manualReset ? "1" : "0", r.initialState ? "1" : "0"});
    case RequestKind::wait:
        return words({n(r.timeoutMs)});
    case RequestKind::window:
        return words({n(r.window), n(r.parent), plat::hexWord(r.className), plat::hexWord(r.title)});
    case RequestKind::unWindow:
    case RequestKind::windowInfo:
        return words({n(r.window)});
    case RequestKind::title:
        return words({n(r.window), plat::hexWord(r.title)});
    case RequestKind::findWindow:
        // The flag decides, not an empty title, because same() compares hasTitle as well.
        if (r.hasTitle) return words({plat::hexWord(r.className), plat::hexWord(r.title)});
        return words({plat::hexWord(r.className)});
    case RequestKind::post:
        return words({n(r.window), n(r.message), n(r.wParam), n(r.lParam)});
    }
    // Reached only when kind holds a value that no case above handles.
    std::abort();
}

// A field added to Request has to be compared here and written in lineOf, otherwise its loss in
// the round trip goes unnoticed.
bool same(const Request& a, const Request& b) {
    return a.kind == b.kind && a.window == b.window && a.id == b.id &&
           a.modifiers == b.modifiers && a.vk == b.vk && a.flags == b.flags && a.ch == b.ch &&
           a.parent == b.parent && a.message == b.message && a.wParam == b.wParam &&
           a.lParam == b.lParam && a.timeoutMs == b.timeoutMs && a.dx == b.dx && a.dy == b.dy &&
           a.since == b.since && a.name == b.name && a.className == b.className &&
           a.title == b.title && a.hasTitle == b.hasTitle && a.manualReset == b.manualReset &&
           a.initialState == b.initialState;
}

void check(const std::string& line) {
    auto r = devhost::parseRequest(line);
    // Refusing a line is a valid outcome; only accepted lines have rules to meet.
    if (!r) return;
    if (r->className.size() > plat::devhost::kMaxWindowText ||
        r->title.size() > plat::devhost::kMaxWindowText || r->name.size() > devhost::kMaxEventName)
        std::abort();
    if (r->kind == RequestKind::hotKey && r->since < 0) std::abort();
    // Records are compared rather than text, so the input may spell the same values differently
    // from lineOf.
    auto again = devhost::parseRequest(lineOf(*r));
    if (!again || !same(*r, *again)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Declared first so that its destructor runs last and times both checks, on the early return
    // too.
    fuzztiming::Timed timed(size);
    std::string text(reinterpret_cast<const char*>(data), size);
    check(text);
    // Comes after the raw check, so the empty line is still tested, while data[0] and substr(1)
    // below have a byte to use.
    if (size == 0) return 0;
    // The modulo keeps the index within the 19 names: byte 20 gives 1, HOTKEY.
    std::string form = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
    // A one-byte input leaves no argument text, so byte 0 alone checks "PING" followed by a space.
    check(form + " " + text.substr(1));
    return 0;
}
