#include "sway_windows.h"

#include <algorithm>

namespace plat::wayland {

namespace {

constexpr int kMaxTreeDepth = 64;

// An X client's _NET_WM_WINDOW_TYPE as sway names it. sway names every EWMH kind of a managed
// window but the desktop and the dock, which it calls "unknown" (later versions may name them).
bool isDesktopPartType(std::string_view type) {
    return type == "desktop" || type == "dock" || type == "unknown";
}

// A view of a client: a container with the process that shows it.
bool windowOf(const JsonValue& node, SwayWindow& w) {
    std::int64_t pid = node.wholeAt("pid");
    std::int64_t id = node.wholeAt("id");
    if (pid <= 0 || pid > 0x7FFFFFFF || id < 0) return false;
    w.id = id;
    w.pid = static_cast<std::uint32_t>(pid);
    w.title = node.stringAt("name");
    const JsonValue* props = node.member("window_properties");
    w.appId = node.stringAt("app_id", props ? props->stringAt("class") : std::string_view());
    w.desktopPart = props && isDesktopPartType(props->stringAt("window_type"));
    w.focused = node.boolAt("focused");
    return true;
}

void collect(const JsonValue& node, std::vector<SwayWindow>& out, int depth) {
    if (depth > kMaxTreeDepth) return;
    SwayWindow w;
    if (windowOf(node, w)) out.push_back(std::move(w));
    for (const char* children : {"nodes", "floating_nodes"})
        if (const JsonValue* list = node.member(children))
            for (const JsonValue& child : list->items) collect(child, out, depth + 1);
}

}  // namespace

std::vector<SwayWindow> windowsOfTree(const JsonValue& tree) {
    std::vector<SwayWindow> windows;
    collect(tree, windows, 0);
    return windows;
}

void applyWindowEvent(std::vector<SwayWindow>& windows, const JsonValue& event) {
    const JsonValue* container = event.member("container");
    SwayWindow w;
    if (!container || !windowOf(*container, w)) return;
    std::string_view change = event.stringAt("change");
    auto it = std::find_if(windows.begin(), windows.end(),
                           [&](const SwayWindow& x) { return x.id == w.id; });
    if (change == "close") {
        if (it != windows.end()) windows.erase(it);
        return;
    }
    if (change == "focus") {
        for (SwayWindow& x : windows) x.focused = false;
        w.focused = true;
    } else if (it != windows.end()) {
        w.focused = it->focused;  // only a focus event moves the focus
    }
    if (it != windows.end()) *it = std::move(w);
    else windows.push_back(std::move(w));
}

namespace {

// Step 1 of the rule: the windows with the toplevel's app_id and title, else its app_id alone.
std::vector<const SwayWindow*> matching(const std::vector<SwayWindow>& windows,
                                        std::string_view appId, std::string_view title) {
    std::vector<const SwayWindow*> found;
    for (const SwayWindow& w : windows)
        if (w.appId == appId && w.title == title) found.push_back(&w);
    if (found.empty())
        for (const SwayWindow& w : windows)
            if (w.appId == appId) found.push_back(&w);
    return found;
}

}  // namespace

bool matchDesktopPart(const std::vector<SwayWindow>& windows, std::string_view appId,
                      std::string_view title) {
    std::vector<const SwayWindow*> found = matching(windows, appId, title);
    return !found.empty() && std::all_of(found.begin(), found.end(),
                                         [](const SwayWindow* w) { return w->desktopPart; });
}

std::uint32_t matchProcessId(const std::vector<SwayWindow>& windows, std::string_view appId,
                             std::string_view title, bool activated) {
    std::vector<const SwayWindow*> found = matching(windows, appId, title);
    if (found.empty()) return 0;
    bool onePid = std::all_of(found.begin(), found.end(),
                              [&](const SwayWindow* w) { return w->pid == found.front()->pid; });
    if (onePid) return found.front()->pid;
    if (activated)
        for (const SwayWindow* w : found)
            if (w->focused) return w->pid;
    return 0;
}

}  // namespace plat::wayland
