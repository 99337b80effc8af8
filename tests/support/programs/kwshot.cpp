// Screenshot helper for tests and the demo: writes the root window of $DISPLAY as a PNG file.
// The PNG is uncompressed (stored deflate blocks), so the helper needs nothing beyond Xlib.
//
//   kwshot FILE.png
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Passing an earlier result as crc continues it over further data, because the inversion at the
// end is undone at the start.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    static std::uint32_t table[256];
    // Entry 0 is zero even in a filled table, so entry 1 tells whether the table has been built.
    if (!table[1])
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Appends the most significant byte first, the order PNG and the zlib trailer use.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length counts only the data, while the checksum covers type and data; start therefore lies
// just after the length.
void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored blocks (at most 65535 bytes each) with its Adler-32 trailer.
std::vector<std::uint8_t> zlibStored(const std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> out{0x78, 0x01};
    std::size_t pos = 0;
    // Each block carries a last-block flag, its length and the length's complement, both low byte
    // first. 70000 bytes give a block of 65535 with flag 0, then one of 4465 with flag 1. Testing
    // at the end of the loop gives empty input its one final block.
    do {
        std::size_t n = std::min<std::size_t>(raw.size() - pos, 65535);
        bool last = pos + n == raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(n));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(~n));
        out.push_back(static_cast<std::uint8_t>(~n >> 8));
        out.insert(out.end(), raw.begin() + static_cast<long>(pos), raw.begin() + static_cast<long>(pos + n));
        pos += n;
    } while (pos < raw.size());
    // The checksum runs over the raw bytes, not the block headers. A single byte 5 makes a and b
    // both 6, so the trailer is 0x00060006.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put32(out, (b << 16) | a);
    return out;
}

// Counts the zero bits below a colour mask: 0xFF0000 gives 16. A zero mask gives 0 instead of
// looping forever.
int shift(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kwshot FILE.png\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "kwshot: no X display\n");
        return 1;
    }
    Window root = DefaultRootWindow(dpy);
    XWindowAttributes attrs;
    XGetWindowAttributes(dpy, root, &attrs);
    XImage* image = XGetImage(dpy, root, 0, 0, static_cast<unsigned>(attrs.width),
                              static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
    if (!image) return 1;
    int rs = shift(image->red_mask), gs = shift(image->green_mask), bs = shift(image->blue_mask);
    std::vector<std::uint8_t> raw;
    // Each row takes one filter byte and three bytes per pixel, so a 2 by 2 image needs 14 bytes.
    raw.reserve(static_cast<std::size_t>(attrs.height) * (1 + 3 * static_cast<std::size_t>(attrs.width)));
    for (int y = 0; y < attrs.height; ++y) {
        raw.push_back(0);  // filter: none
        for (int x = 0; x < attrs.width; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            // With a red mask of 0xFF0000, pixel 0x123456 yields 0x12.
            raw.push_back(static_cast<std::uint8_t>((p & image->red_mask) >> rs));
            raw.push_back(static_cast<std::uint8_t>((p & image->green_mask) >> gs));
            raw.push_back(static_cast<std::uint8_t>((p & image->blue_mask) >> bs));
        }
    }
    // The pixels are already copied into raw and the size is in attrs, so encoding needs no X
    // connection.
    XDestroyImage(image);
    XCloseDisplay(dpy);

    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    put32(header, static_cast<std::uint32_t>(attrs.width));
    put32(header, static_cast<std::uint32_t>(attrs.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", zlibStored(raw));
    chunk(png, "IEND", {});
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose comes first in the condition so that the file is closed even after a short write; it
    // also reports errors from flushing buffered data.
    ok = std::fclose(f) == 0 && ok;
    return ok ? 0 : 1;
}
