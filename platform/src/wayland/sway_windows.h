// Internal: sway's windows as its IPC describes them (get_tree, window events), and the
// process id of a foreign toplevel found among them. Pure functions over parsed JSON, so the
// matching rules are tested without a compositor.
//
// Foreign-toplevel events name no process and sway's IPC names no toplevel handle, so a
// toplevel is matched by what both tell: app_id and title. The rule:
//   1. the windows with the toplevel's app_id and title, else (a title that changed between
//      the two reports) those with its app_id alone;
//   2. one process among them: that one;
//   3. several (two windows of different programs alike in both): for the activated toplevel
//      the process of the focused one among them; otherwise unknown (0), since guessing could
//      choose another program's profile.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"

namespace plat::wayland {

struct SwayWindow {
    std::int64_t id = 0;  // sway's container id
    std::string appId;    // app_id, or an X client's class
    std::string title;
    std::uint32_t pid = 0;
    bool focused = false;
    // An X client's window that a desktop keeps for itself: its desktop, a dock or panel.
    bool desktopPart = false;
};

// Every window of a get_tree reply (tiled and floating, at any depth).
std::vector<SwayWindow> windowsOfTree(const JsonValue& tree);
// A window event ({"change": …, "container": {…}}) applied to the list.
void applyWindowEvent(std::vector<SwayWindow>& windows, const JsonValue& event);
// Whether the windows a toplevel matches (step 1 of the rule) are all desktop parts; false
// where none matches.
bool matchDesktopPart(const std::vector<SwayWindow>& windows, std::string_view appId,
                      std::string_view title);
// The process of a toplevel by the rule above; 0 when unknown.
std::uint32_t matchProcessId(const std::vector<SwayWindow>& windows, std::string_view appId,
                             std::string_view title, bool activated);

}  // namespace plat::wayland
