/*
 * Turns an icon file into pixels and resizes them with a box filter. loadPicture picks the decoder
 * from the leading bytes, not from the file's extension, and scaleToFit works on the result. The
 * decoders refuse sides above kMaxIconSide, which keeps the int products in the scaling small for
 * menu-sized targets.
 */
#include "picture.h"

#include <algorithm>
#include <string_view>

#include "host_file.h"
#include "png_icon.h"
#include "xpm_icon.h"

namespace kwshell {

std::optional<Picture> loadPicture(const std::string& path) {
    std::optional<std::string> bytes = plat::readHostFile(path, kMaxIconFileBytes);
    if (!bytes) return std::nullopt;
    if (bytes->rfind("\x89PNG", 0) == 0) return decodePng(*bytes);
    if (bytes->rfind("/* XPM */", 0) == 0) return decodeXpm(*bytes);
    return std::nullopt;
}

Picture scaleToFit(const Picture& picture, int side) {
    Picture out;
    if (picture.width <= 0 || picture.height <= 0 || side <= 0) return out;
    int longer = std::max(picture.width, picture.height);
    // Multiplying first keeps the precision: 64×16 into 20 gives 20×5. A 100×1 picture would get
    // height 0, so it is raised to 1.
    out.width = std::max(1, picture.width * side / longer);
    out.height = std::max(1, picture.height * side / longer);
    out.rgba.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4, 0);
    for (int y = 0; y < out.height; ++y) {
        // The source rows and columns this pixel covers: at least one.
        int y0 = y * picture.height / out.height;
        // Shrinking 5 rows to 2 covers rows 0-1 and 2-4, with no gap or overlap; growing 2 rows to
        // 4 reads row 0 twice, then row 1 twice.
        int y1 = std::max(y0 + 1, (y + 1) * picture.height / out.height);
        for (int x = 0; x < out.width; ++x) {
            int x0 = x * picture.width / out.width;
            int x1 = std::max(x0 + 1, (x + 1) * picture.width / out.width);
            std::uint64_t sum[4] = {0, 0, 0, 0};
            std::uint64_t count = 0;
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    const std::uint8_t* p =
                        &picture.rgba[(static_cast<std::size_t>(sy) * static_cast<std::size_t>(picture.width) +
                                       static_cast<std::size_t>(sx)) * 4];
                    // Weighting by alpha keeps the hidden colour of transparent pixels out of the
                    // average: opaque red beside a clear pixel stays pure red, with alpha 127.
                    for (int c = 0; c < 3; ++c) sum[c] += std::uint64_t{p[c]} * p[3];
                    sum[3] += p[3];
                    ++count;
                }
            std::uint8_t* q = &out.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) +
                                         static_cast<std::size_t>(x)) * 4];
            // Where the covered pixels are all transparent there is no weight to divide by, and
            // the colour stays 0.
            for (int c = 0; c < 3 && sum[3] > 0; ++c) q[c] = static_cast<std::uint8_t>(sum[c] / sum[3]);
            q[3] = static_cast<std::uint8_t>(sum[3] / count);
        }
    }
    return out;
}

}  // namespace kwshell
