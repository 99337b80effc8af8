// Files and data a desktop gives the Start menu popup, made by the tests: a settings daemon's
// XSETTINGS blob and PNG icons. Header-only; a test using pngBytes links libpng.
#pragma once
#include <png.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kwtest {

// One setting: type 0 integer (number), 1 string (text), 2 colour (four CARD16 of 0x1234).
struct XSetting {
    int type;
    std::string name;
    std::string text;
    std::int32_t number = 0;
};

// The settings as a settings daemon publishes them, in either byte order.
inline std::string xsettingsBlob(const std::vector<XSetting>& settings, bool bigEndian = false) {
    std::string out;
    auto number = [&](std::uint32_t v, int size) {
        for (int i = 0; i < size; ++i)
            out += static_cast<char>((v >> (8 * (bigEndian ? size - 1 - i : i))) & 0xFF);
    };
    auto padded = [&](const std::string& s) {
        out += s;
        out.append((4 - s.size() % 4) % 4, '\0');
    };
    out += static_cast<char>(bigEndian ? 1 : 0);
    out.append(3, '\0');
    number(7, 4);  // serial
    number(static_cast<std::uint32_t>(settings.size()), 4);
    for (const XSetting& s : settings) {
        number(static_cast<std::uint32_t>(s.type), 1);
        out += '\0';
        number(static_cast<std::uint32_t>(s.name.size()), 2);
        padded(s.name);
        number(3, 4);  // last change
        if (s.type == 0) number(static_cast<std::uint32_t>(s.number), 4);
        if (s.type == 1) {
            number(static_cast<std::uint32_t>(s.text.size()), 4);
            padded(s.text);
        }
        if (s.type == 2)
            for (int i = 0; i < 4; ++i) number(0x1234, 2);
    }
    return out;
}

// A PNG of the size, each pixel {r, g, b, a} from pixel(x, y).
template <typename Pixel>
std::string pngBytes(int width, int height, Pixel pixel) {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::array<std::uint8_t, 4> p = pixel(x, y);
            rgba.insert(rgba.end(), p.begin(), p.end());
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    std::string out;
    if (png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
        out.resize(size);
        if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) size = 0;
        out.resize(size);
    }
    return out;
}

// A PNG of one colour.
inline std::string solidPng(int side, std::array<std::uint8_t, 4> color) {
    return pngBytes(side, side, [color](int, int) { return color; });
}

}  // namespace kwtest
