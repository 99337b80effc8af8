// XPM icons, the X pixmap text format older desktop entries name (many in /usr/share/pixmaps).
#pragma once
#include <optional>
#include <string_view>

#include "picture.h"

namespace kwshell {

// The XPM (version 3) in the text: its C strings hold the values line (width, height, number
// of colours, characters per pixel), the colours and the pixel rows. Colours: "None",
// "#RGB" and longer hex forms, and the basic colour names (others show black). nullopt for a
// malformed one: a string missing or too short, a pixel of no colour, a side of 0 or beyond
// kMaxIconSide, more than 4 characters per pixel.
std::optional<Picture> decodeXpm(std::string_view text);

}  // namespace kwshell
