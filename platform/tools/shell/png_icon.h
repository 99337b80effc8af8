// PNG icons.
#pragma once
#include <optional>
#include <string_view>

#include "picture.h"

namespace kwshell {

// The PNG in the bytes; nullopt for anything else: not a PNG, truncated, corrupt, a side of 0
// or beyond kMaxIconSide.
std::optional<Picture> decodePng(std::string_view bytes);

}  // namespace kwshell
