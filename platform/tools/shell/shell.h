// The device shell: what its task bar, Start menu and Today screen share. The windows are
// platform windows (so that FindWindow, SetForegroundWindow and SHFullScreen of every program
// reach them); the shell draws them and reads their pointer input on an X connection of its
// own, because the platform's message loop carries messages, not paint or pointer events.
#pragma once
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "plat/types.h"
#include "picture.h"

namespace kwshell {

// Height of the task bar along the top of the screen.
constexpr int kTaskBarHeight = 26;
// Width of the Start button at the task bar's left end; the <Start Menu> tap lands inside it.
constexpr int kStartButtonWidth = 52;
// The menu's least row height (a larger desktop font makes rows taller) and the device
// shell's menu width; a desktop's popup is wider, for its icons and longer names.
constexpr int kMenuRowHeight = 22;
constexpr int kMenuWidth = 150;
constexpr int kPopupRows = 10;  // a desktop popup is this many rows wide

struct Colors {
    unsigned long barBack, barText, startBack, menuBack, menuText, menuLine, todayBack,
        todayText, todayBand;
};

struct MenuItem {
    std::u16string name;  // the shortcut's name without ".lnk"
    std::u16string path;  // its device path
};

struct Shell {
    ::Display* dpy = nullptr;  // own connection: drawing and pointer input
    GC gc = nullptr;
    XftFont* font = nullptr;
    XftFont* bigFont = nullptr;
    XftDraw* draw = nullptr;
    Colors colors{};
    std::vector<XftColor> textColors;  // the colours text was drawn in, by pixel
    int width = 0, height = 0;
    plat::Window taskBar = plat::kNoWindow;
    plat::Window today = plat::kNoWindow;
    plat::Window menu = plat::kNoWindow;
    bool taskBarMapped = false;
    bool menuOpen = false;
    int menuLeft = 0;
    int menuTop = kTaskBarHeight;  // a desktop's popup has no task bar: it opens by the window in front
    int rowHeight = kMenuRowHeight;
    int menuWidth = kMenuWidth;
    std::string iconTheme;        // the desktop's icon theme, "" for none
    std::vector<MenuItem> items;  // what the open menu lists, top row first
    std::vector<Picture> icons;   // each item's icon, empty for none
    std::size_t firstRow = 0;     // the item in the top row when the list is longer than the menu
    int selected = -1;            // the row chosen with the keys, -1 for none
    std::string title;            // foreground window's title shown in the task bar (UTF-8)
    std::string clock;            // "HH:MM"
    std::string date;             // the Today screen's date line
};

// draw.cpp
bool openDrawing(Shell& shell);
void closeDrawing(Shell& shell);
void fill(Shell& shell, plat::Window w, unsigned long color, int x, int y, int width, int height);
// UTF-8 text with its baseline at y; ended with "…" where it is cut to fit maxWidth pixels
// (0: no limit).
void text(Shell& shell, plat::Window w, XftFont* font, unsigned long color, int x, int y,
          const std::string& utf8, int maxWidth = 0);
int textWidth(Shell& shell, XftFont* font, const std::string& utf8);
// The text as text() shows it in maxWidth pixels.
std::string fitText(Shell& shell, XftFont* font, const std::string& utf8, int maxWidth);
// The picture with its top-left corner at (x, y), blended over the background colour; drawn
// only on a true-colour screen.
void picture(Shell& shell, plat::Window w, const Picture& picture, int x, int y,
             unsigned long background);

// taskbar.cpp
void paintTaskBar(Shell& shell);
void pressTaskBar(Shell& shell, int x, int y);
// Reads the clock and the foreground title; true when the task bar shows something new.
bool refreshTaskBar(Shell& shell);

// startmenu.cpp
// The shortcuts of "\Windows\Start Menu", then those of its sub-folders, each folder's
// sorted by the names shown.
std::vector<MenuItem> readStartMenu();
// Lists the shortcuts at (menuLeft, menuTop).
void openMenu(Shell& shell);
void closeMenu(Shell& shell);
void paintMenu(Shell& shell);
// A press while the menu is open: inside it (menu coordinates) or anywhere else.
void pressMenu(Shell& shell, bool inside, int x, int y);
// Up and Down move the chosen row (scrolling a long list), Return starts it, Escape closes.
void keyMenu(Shell& shell, KeySym key);

// today.cpp
void paintToday(Shell& shell);
void pressToday(Shell& shell);
// True when the date changed since the last paint.
bool refreshToday(Shell& shell);

}  // namespace kwshell
