// Drawing for the device shell: its own X connection, one graphics context for fills, and
// text through Xft in the desktop's font (its settings daemon's, else the sans-serif face as
// fontconfig resolves it), so names in any script show, in the shell's colours. Texts are
// UTF-8.
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>

#include "desktop_font.h"
#include "shell.h"
#include "xsettings.h"

namespace kwshell {
namespace {

// Returns the pixel allocated for a colour name or "#rrggbb" text, and black when it cannot be
// parsed or allocated, so callers need no error path.
unsigned long colorOf(Shell& shell, const char* colorName) {
    Colormap map = DefaultColormap(shell.dpy, DefaultScreen(shell.dpy));
    XColor color{};
    if (XParseColor(shell.dpy, map, colorName, &color) && XAllocColor(shell.dpy, map, &color))
        return color.pixel;
    return BlackPixel(shell.dpy, DefaultScreen(shell.dpy));
}

// The Xft colour of an allocated pixel, asked once per pixel.
const XftColor& xftColorOf(Shell& shell, unsigned long pixel) {
    // The result refers to an element of shell.textColors, which a later call may extend; text()
    // uses it at once and does not keep it.
    for (const XftColor& known : shell.textColors)
        if (known.pixel == pixel) return known;
    XColor color{};
    color.pixel = pixel;
    XQueryColor(shell.dpy, DefaultColormap(shell.dpy, DefaultScreen(shell.dpy)), &color);
    XftColor out{};
    out.pixel = pixel;
    // The queried components are already 16 bits wide, as Xft wants them; 0xFFFF makes the text
    // opaque.
    out.color = {color.red, color.green, color.blue, 0xFFFF};
    shell.textColors.push_back(out);
    return shell.textColors.back();
}

XftFont* openFont(::Display* dpy, const char* pattern) {
    return XftFontOpenName(dpy, DefaultScreen(dpy), pattern);
}

// Drops the last character of a UTF-8 text, with all its bytes.
void dropLastCharacter(std::string& utf8) {
    // Bytes of the form 10xxxxxx continue a character, so popping goes on until the byte that
    // starts it is gone too: for C3 A9, A9 is removed first and the loop ends after C3.
    while (!utf8.empty()) {
        unsigned char last = static_cast<unsigned char>(utf8.back());
        utf8.pop_back();
        if ((last & 0xC0) != 0x80) return;
    }
}

}  // namespace

// Fills shell in order, since each step needs the display and the row height needs the font. On
// false, whatever was opened stays in shell, and closeDrawing tests each piece before releasing
// it.
bool openDrawing(Shell& shell) {
    shell.dpy = XOpenDisplay(nullptr);
    if (!shell.dpy) return false;
    int screen = DefaultScreen(shell.dpy);
    shell.width = DisplayWidth(shell.dpy, screen);
    shell.height = DisplayHeight(shell.dpy, screen);
    XSettings settings = readXSettings(shell.dpy, screen);
    shell.font = openDesktopFont(shell.dpy, screen, settings, "sans-serif:pixelsize=13");
    if (auto theme = settings.strings.find("Net/IconThemeName"); theme != settings.strings.end())
        shell.iconTheme = theme->second;
    shell.bigFont = openFont(shell.dpy, "sans-serif:bold:pixelsize=18");
    if (!shell.font) return false;
    // Both members may now name the same font, so closeDrawing compares them to avoid closing it
    // twice.
    if (!shell.bigFont) shell.bigFont = shell.font;
    shell.rowHeight = std::max(kMenuRowHeight, shell.font->ascent + shell.font->descent + 4);
    shell.gc = XCreateGC(shell.dpy, RootWindow(shell.dpy, screen), 0, nullptr);
    // Bound to the root window only to have a drawable at creation; text() points it at the real
    // target before each string.
    shell.draw = XftDrawCreate(shell.dpy, RootWindow(shell.dpy, screen),
                               DefaultVisual(shell.dpy, screen), DefaultColormap(shell.dpy, screen));
    // Filled by position, so the order here must follow the order of the members of shell.colors.
    shell.colors = {colorOf(shell, "#1c3f8c"), colorOf(shell, "#ffffff"),
                    colorOf(shell, "#2f62c8"), colorOf(shell, "#f2f2f2"),
                    colorOf(shell, "#000000"), colorOf(shell, "#9a9a9a"),
                    colorOf(shell, "#ffffff"), colorOf(shell, "#1c1c1c"),
                    colorOf(shell, "#dde6f7")};
    return shell.draw != nullptr;
}

// Releases fonts, draw and graphics context while the connection they belong to is still open.
// Clearing dpy makes a second call return at once.
void closeDrawing(Shell& shell) {
    if (!shell.dpy) return;
    if (shell.draw) XftDrawDestroy(shell.draw);
    if (shell.bigFont && shell.bigFont != shell.font) XftFontClose(shell.dpy, shell.bigFont);
    if (shell.font) XftFontClose(shell.dpy, shell.font);
    if (shell.gc) XFreeGC(shell.dpy, shell.gc);
    XCloseDisplay(shell.dpy);
    shell.dpy = nullptr;
}

void fill(Shell& shell, plat::Window w, unsigned long color, int x, int y, int width,
          int height) {
    // A negative size cast to unsigned would become a huge rectangle.
    if (width <= 0 || height <= 0) return;
    XSetForeground(shell.dpy, shell.gc, color);
    XFillRectangle(shell.dpy, w, shell.gc, x, y, static_cast<unsigned>(width),
                   static_cast<unsigned>(height));
}

// Measures the advance, not the inked area, so blanks at the end count towards the width.
int textWidth(Shell& shell, XftFont* font, const std::string& utf8) {
    XGlyphInfo extents{};
    XftTextExtentsUtf8(shell.dpy, font, reinterpret_cast<const FcChar8*>(utf8.data()),
                       static_cast<int>(utf8.size()), &extents);
    return extents.xOff;
}

// Returns the text unchanged when it fits or when maxWidth is 0 or less, which means no limit.
// Otherwise whole characters come off the end until the rest fits together with the ellipsis; in a
// very narrow space the ellipsis alone remains, even if it is wider than maxWidth.
std::string fitText(Shell& shell, XftFont* font, const std::string& utf8, int maxWidth) {
    std::string shown = utf8;
    if (maxWidth <= 0 || textWidth(shell, font, shown) <= maxWidth) return shown;
    const std::string ellipsis = "\xE2\x80\xA6";  // U+2026
    while (!shown.empty() && textWidth(shell, font, shown + ellipsis) > maxWidth)
        dropLastCharacter(shown);
    return shown + ellipsis;
}

// y is the baseline of the text, not its top edge.
void text(Shell& shell, plat::Window w, XftFont* font, unsigned long color, int x, int y,
          const std::string& utf8, int maxWidth) {
    std::string shown = fitText(shell, font, utf8, maxWidth);
    XftDrawChange(shell.draw, w);
    XftDrawStringUtf8(shell.draw, &xftColorOf(shell, color), font, x, y,
                      reinterpret_cast<const FcChar8*>(shown.data()),
                      static_cast<int>(shown.size()));
}

namespace {

// A colour component (0..255) placed in a true-colour visual's mask.
unsigned long inMask(unsigned value, unsigned long mask) {
    // A mask without bits would keep the search for its lowest set bit from ending.
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    unsigned long top = mask >> shift;
    // Scales 0..255 to the mask's range, rounded to nearest: for mask 0xF800 the shift is 11 and
    // top is 31, so 128 becomes 4095 / 255 = 16 and lands as 0x8000.
    return ((value * top + 127) / 255) << shift & mask;
}

}  // namespace

// Blends the RGBA picture over one flat background colour, not over what the window shows, so the
// caller passes the colour already painted there. On a visual that is not TrueColor nothing is
// drawn, because the pixels are composed from its colour masks.
void picture(Shell& shell, plat::Window w, const Picture& picture, int x, int y,
             unsigned long background) {
    int screen = DefaultScreen(shell.dpy);
    Visual* visual = DefaultVisual(shell.dpy, screen);
    if (picture.width <= 0 || picture.height <= 0 || visual->c_class != TrueColor) return;
    XColor back{};
    back.pixel = background;
    XQueryColor(shell.dpy, DefaultColormap(shell.dpy, screen), &back);
    // Brings 16-bit components down to 8 bits: 65535 / 257 is exactly 255.
    unsigned under[3] = {back.red / 257u, back.green / 257u, back.blue / 257u};
    auto width = static_cast<unsigned>(picture.width), height = static_cast<unsigned>(picture.height);
    // XDestroyImage frees the pixels with free().
    char* pixels = static_cast<char*>(std::calloc(std::size_t{width} * height, 4));
    XImage* image = pixels ? XCreateImage(shell.dpy, visual, static_cast<unsigned>(DefaultDepth(shell.dpy, screen)),
                                          ZPixmap, 0, pixels, width, height, 32, 0)
                           : nullptr;
    // Without an image nothing has taken over the buffer, so it is freed here; free accepts the
    // null of a failed calloc.
    if (!image) {
        std::free(pixels);
        return;
    }
    for (unsigned row = 0; row < height; ++row)
        for (unsigned col = 0; col < width; ++col) {
            const std::uint8_t* p = &picture.rgba[(std::size_t{row} * width + col) * 4];
            unsigned mixed[3];
            // Weighted by alpha and rounded: 200 at alpha 128 over 100 gives (25600 + 12700 + 127)
            // / 255 = 150. The weights add up to 255, so the result stays within 0..255.
            for (int c = 0; c < 3; ++c) mixed[c] = (p[c] * p[3] + under[c] * (255u - p[3]) + 127) / 255;
            // XPutPixel stores the value in the image's own pixel size and byte order, so this
            // loop need not know either.
            XPutPixel(image, static_cast<int>(col), static_cast<int>(row),
                      inMask(mixed[0], visual->red_mask) | inMask(mixed[1], visual->green_mask) |
                          inMask(mixed[2], visual->blue_mask));
        }
    XPutImage(shell.dpy, w, shell.gc, image, 0, 0, x, y, width, height);
    XDestroyImage(image);
}

}  // namespace kwshell
