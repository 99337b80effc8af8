// Drawing for the device shell: its own X connection, one graphics context, two core fonts
// and the shell's colours. Texts are Latin-1, as the core fonts are.
#include <X11/Xutil.h>

#include "shell.h"

namespace kwshell {
namespace {

unsigned long colorOf(Shell& shell, const char* colorName) {
    Colormap map = DefaultColormap(shell.dpy, DefaultScreen(shell.dpy));
    XColor color{};
    if (XParseColor(shell.dpy, map, colorName, &color) && XAllocColor(shell.dpy, map, &color))
        return color.pixel;
    return BlackPixel(shell.dpy, DefaultScreen(shell.dpy));
}

XFontStruct* loadFont(::Display* dpy, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (XFontStruct* font = XLoadQueryFont(dpy, name)) return font;
    return nullptr;
}

}  // namespace

bool openDrawing(Shell& shell) {
    shell.dpy = XOpenDisplay(nullptr);
    if (!shell.dpy) return false;
    int screen = DefaultScreen(shell.dpy);
    shell.width = DisplayWidth(shell.dpy, screen);
    shell.height = DisplayHeight(shell.dpy, screen);
    // "fixed" is built into every X server, so the shell always has some text.
    shell.font = loadFont(shell.dpy, {"-misc-fixed-medium-r-normal--13-*-*-*-*-*-iso8859-1",
                                      "fixed"});
    shell.bigFont = loadFont(shell.dpy, {"-misc-fixed-bold-r-normal--18-*-*-*-*-*-iso8859-1",
                                         "-misc-fixed-bold-r-normal--13-*-*-*-*-*-iso8859-1"});
    if (!shell.font) return false;
    if (!shell.bigFont) shell.bigFont = shell.font;
    shell.gc = XCreateGC(shell.dpy, RootWindow(shell.dpy, screen), 0, nullptr);
    shell.colors = {colorOf(shell, "#1c3f8c"), colorOf(shell, "#ffffff"),
                    colorOf(shell, "#2f62c8"), colorOf(shell, "#f2f2f2"),
                    colorOf(shell, "#000000"), colorOf(shell, "#9a9a9a"),
                    colorOf(shell, "#ffffff"), colorOf(shell, "#1c1c1c"),
                    colorOf(shell, "#dde6f7")};
    return true;
}

void closeDrawing(Shell& shell) {
    if (!shell.dpy) return;
    if (shell.bigFont && shell.bigFont != shell.font) XFreeFont(shell.dpy, shell.bigFont);
    if (shell.font) XFreeFont(shell.dpy, shell.font);
    if (shell.gc) XFreeGC(shell.dpy, shell.gc);
    XCloseDisplay(shell.dpy);
    shell.dpy = nullptr;
}

void fill(Shell& shell, plat::Window w, unsigned long color, int x, int y, int width,
          int height) {
    if (width <= 0 || height <= 0) return;
    XSetForeground(shell.dpy, shell.gc, color);
    XFillRectangle(shell.dpy, w, shell.gc, x, y, static_cast<unsigned>(width),
                   static_cast<unsigned>(height));
}

int textWidth(XFontStruct* font, const std::string& latin1) {
    return XTextWidth(font, latin1.data(), static_cast<int>(latin1.size()));
}

void text(Shell& shell, plat::Window w, XFontStruct* font, unsigned long color, int x, int y,
          const std::string& latin1, int maxWidth) {
    std::string shown = latin1;
    if (maxWidth > 0 && textWidth(font, shown) > maxWidth) {
        while (!shown.empty() && textWidth(font, shown + "...") > maxWidth) shown.pop_back();
        shown += "...";
    }
    XSetForeground(shell.dpy, shell.gc, color);
    XSetFont(shell.dpy, shell.gc, font->fid);
    XDrawString(shell.dpy, w, shell.gc, x, y, shown.data(), static_cast<int>(shown.size()));
}

}  // namespace kwshell
