// The media player's hardware-button maps, which would otherwise take the buttons: emptied at
// every start of the settings program, for every player version that is installed.
#pragma once

namespace kw {

void resetMediaPlayerButtons();

}  // namespace kw
