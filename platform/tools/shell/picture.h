// An icon's picture: straight (not premultiplied) RGBA read from an icon file (PNG or XPM,
// told by its first bytes), and scaled to the size a menu row shows.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kwshell {

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // rows top first, 4 bytes a pixel
};

// The most an icon file may hold, and the largest side taken: an icon is drawn at a row's
// height, so a bigger one is a mistake or a trap, refused before it costs memory.
constexpr std::size_t kMaxIconFileBytes = 4 << 20;
constexpr int kMaxIconSide = 1024;

// The icon file: a regular file of at most kMaxIconFileBytes, opened without waiting (a FIFO
// in its place is refused at once), holding a PNG or an XPM; nullopt for anything else.
std::optional<Picture> loadPicture(const std::string& path);

// The picture fitted into side × side, its proportions kept: shrunk by averaging the source
// pixels each target pixel covers (weighted by their alpha), grown by repeating them.
Picture scaleToFit(const Picture& picture, int side);

}  // namespace kwshell
