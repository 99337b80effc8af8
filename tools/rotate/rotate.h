// The screen rotation tool: without a command line it toggles between the normal orientation
// and the one turned by 90 degrees; a leading digit 0, 1, 2 or 4 sets that orientation.
#pragma once
#include <string_view>

namespace kw {

// Returns the orientation that was set (0, 1, 2 or 4), or -1 when the display does not
// accept the orientation query. Only the first character of the command line counts.
int rotateScreen(std::u16string_view commandLine);

}  // namespace kw
