// Reading a request line (request_parse.h). Words are separated by blanks (a tab counts); a
// line of more words than its form has is refused, as is a number with a sign or a blank
// inside, or a value beyond its field.
#include "request_parse.h"

#include <array>
#include <vector>

#include "devhost_link.h"
#include "hex_word.h"
#include "number_text.h"

namespace devhost {

namespace {

// The longest form has five words: more mean the line is none of them.
constexpr std::size_t kMaxWords = 6;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// False when the line has more words than any request.
bool split(std::string_view line, std::vector<std::string_view>& words) {
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && blank(line[at])) ++at;
        std::size_t start = at;
        while (at < line.size() && !blank(line[at])) ++at;
        if (at == start) break;
        if (words.size() == kMaxWords) return false;
        words.push_back(line.substr(start, at - start));
    }
    return true;
}

// The numbers after the request's name, each into its field; false unless the line has
// exactly those words.
template <typename... T>
bool numbers(const std::vector<std::string_view>& w, T&... values) {
    if (w.size() != sizeof...(T) + 1) return false;
    std::size_t i = 1;
    return (plat::parseNumber(w[i++], values) && ...);
}

bool text(std::string_view word, std::string& value) {
    return plat::fromHexWord(word, value, plat::devhost::kMaxWindowText);
}

bool flag(std::string_view word, bool& value) {
    if (word != "0" && word != "1") return false;
    value = word == "1";
    return true;
}

struct Form {
    const char* name;
    RequestKind kind;
    bool (*read)(const std::vector<std::string_view>&, Request&);
};

bool none(const std::vector<std::string_view>& w, Request&) { return w.size() == 1; }

bool hotKey(const std::vector<std::string_view>& w, Request& r) {
    if (numbers(w, r.window, r.id, r.modifiers, r.vk)) return true;
    // The time a program first made it, given back to a restarted host.
    return numbers(w, r.window, r.id, r.modifiers, r.vk, r.since) && r.since > 0;
}

bool event(const std::vector<std::string_view>& w, Request& r) {
    return w.size() == 4 && plat::fromHexWord(w[1], r.name, kMaxEventName) &&
           flag(w[2], r.manualReset) && flag(w[3], r.initialState);
}

bool window(const std::vector<std::string_view>& w, Request& r) {
    return w.size() == 5 && plat::parseNumber(w[1], r.window) &&
           plat::parseNumber(w[2], r.parent) && text(w[3], r.className) && text(w[4], r.title);
}

bool title(const std::vector<std::string_view>& w, Request& r) {
    return w.size() == 3 && plat::parseNumber(w[1], r.window) && text(w[2], r.title);
}

bool findWindow(const std::vector<std::string_view>& w, Request& r) {
    r.hasTitle = w.size() == 3;
    return (w.size() == 2 || w.size() == 3) && text(w[1], r.className) &&
           (!r.hasTitle || text(w[2], r.title));
}

const std::array<Form, 21> kForms{{
    {"PING", RequestKind::ping, none},
    {"HOTKEY", RequestKind::hotKey, hotKey},
    {"UNHOTKEY", RequestKind::unHotKey,
     [](const auto& w, Request& r) { return numbers(w, r.window, r.id); }},
    {"UNREGFUNC1", RequestKind::unregFunc1,
     [](const auto& w, Request& r) { return numbers(w, r.modifiers, r.vk); }},
    {"HOTKEYS", RequestKind::hotKeys, none},
    {"KEYBD", RequestKind::keybd, [](const auto& w, Request& r) { return numbers(w, r.vk, r.flags); }},
    {"POSTKEYBD", RequestKind::postKeybd,
     [](const auto& w, Request& r) { return numbers(w, r.vk, r.flags, r.ch); }},
    {"MOUSE", RequestKind::mouse,
     [](const auto& w, Request& r) { return numbers(w, r.flags, r.dx, r.dy); }},
    {"KEYSTATE", RequestKind::keyState, [](const auto& w, Request& r) { return numbers(w, r.vk); }},
    {"EVENT", RequestKind::event, event},
    {"SET", RequestKind::set, none},
    {"RESET", RequestKind::reset, none},
    {"WAIT", RequestKind::wait, [](const auto& w, Request& r) { return numbers(w, r.timeoutMs); }},
    {"WINDOW", RequestKind::window, window},
    {"UNWINDOW", RequestKind::unWindow,
     [](const auto& w, Request& r) { return numbers(w, r.window); }},
    {"TITLE", RequestKind::title, title},
    {"FINDWINDOW", RequestKind::findWindow, findWindow},
    {"WINDOWINFO", RequestKind::windowInfo,
     [](const auto& w, Request& r) { return numbers(w, r.window); }},
    {"POST", RequestKind::post,
     [](const auto& w, Request& r) { return numbers(w, r.window, r.message, r.wParam, r.lParam); }},
    {"MESSAGES", RequestKind::messages, none},
    {"KEYWATCH", RequestKind::keyWatch, [](const auto& w, Request& r) { return numbers(w, r.vk); }},
}};

}  // namespace

std::optional<Request> parseRequest(std::string_view line) {
    std::vector<std::string_view> w;
    if (!split(line, w) || w.empty()) return std::nullopt;
    for (const Form& form : kForms) {
        if (w[0] != form.name) continue;
        Request r;
        r.kind = form.kind;
        if (!form.read(w, r)) return std::nullopt;
        return r;
    }
    return std::nullopt;
}

const char* requestName(RequestKind kind) {
    for (const Form& form : kForms)
        if (form.kind == kind) return form.name;
    return "?";
}

}  // namespace devhost
