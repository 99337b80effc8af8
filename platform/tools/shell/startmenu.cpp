// The Start menu: a popup under the Start button listing the shortcuts (".lnk" files) of
// "\Windows\Start Menu" and its sub-folders (Programs holds the desktop's applications); a
// tap on one, or Return on the row chosen with Up and Down, starts it through the shell, a
// tap anywhere else or Escape closes the menu. Entries are sorted by their shown names and the
// first is lit on opening; each shows the icon of the desktop entry it came from. The folders
// are read each time the menu opens, so new shortcuts show at once.
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>

#include "plat/files.h"
#include "plat/process.h"
#include "menu_icons.h"
#include "plat/text.h"
#include "shell.h"

namespace kwshell {
namespace {

bool isShortcut(const plat::FolderEntry& entry) {
    const std::u16string& n = entry.name;
    return !entry.isFolder && n.size() > 4 &&
           plat::equalsNoCase(std::u16string_view(n).substr(n.size() - 4), u".lnk");
}

// An icon's column: its left edge and its side, a little less than a row.
constexpr int kIconLeft = 5;
int iconSide(const Shell& shell) { return shell.rowHeight - 6; }

// Rows the screen has room for below the menu's top.
std::size_t rowsThatFit(const Shell& shell) {
    int room = (shell.height - shell.menuTop - 2) / shell.rowHeight;
    return static_cast<std::size_t>(std::max(room, 1));
}

// Rows the open menu shows; an empty menu still shows one row that says so.
std::size_t visibleRows(const Shell& shell) {
    return std::max<std::size_t>(std::min(shell.items.size(), rowsThatFit(shell)), 1);
}

// By the name the menu shows, letter case aside: sorting the file names would put "Foot
// Client.lnk" before "Foot.lnk", since a blank sorts before the dot.
bool shownBefore(const MenuItem& a, const MenuItem& b) {
    std::u16string left = plat::toLower(a.name), right = plat::toLower(b.name);
    return left != right ? left < right : a.name < b.name;
}

// The folder's own shortcuts first, then those of its sub-folders, each folder's sorted.
void readFolder(const std::u16string& folder, std::vector<MenuItem>& items, int depth) {
    std::vector<plat::FolderEntry> entries;
    if (depth > 4 || !plat::listFolder(folder, entries)) return;
    std::size_t first = items.size();
    for (const plat::FolderEntry& entry : entries)
        if (isShortcut(entry))
            items.push_back({entry.name.substr(0, entry.name.size() - 4), folder + u"\\" + entry.name});
    std::sort(items.begin() + static_cast<std::ptrdiff_t>(first), items.end(), shownBefore);
    for (const plat::FolderEntry& entry : entries)
        if (entry.isFolder) readFolder(folder + u"\\" + entry.name, items, depth + 1);
}

}  // namespace

std::vector<MenuItem> readStartMenu() {
    std::u16string folder = plat::getSpecialFolderPath(plat::CSIDL_STARTMENU);
    std::vector<MenuItem> items;
    if (!folder.empty()) readFolder(folder, items, 0);
    return items;
}

void openMenu(Shell& shell) {
    shell.items = readStartMenu();
    shell.icons = loadMenuIcons(shell.items, shell.iconTheme, iconSide(shell));
    shell.firstRow = 0;
    // The first entry is lit at once, so Enter alone starts it.
    shell.selected = shell.items.empty() ? -1 : 0;
    int rows = static_cast<int>(visibleRows(shell));
    XMoveResizeWindow(shell.dpy, shell.menu, shell.menuLeft, shell.menuTop,
                      static_cast<unsigned>(shell.menuWidth),
                      static_cast<unsigned>(rows * shell.rowHeight + 2));
    XMapRaised(shell.dpy, shell.menu);
    // Presses outside the menu come to it too, so a tap elsewhere closes it.
    XGrabPointer(shell.dpy, shell.menu, True, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                 None, None, CurrentTime);
    shell.menuOpen = true;
    if (shell.taskBar != plat::kNoWindow) paintTaskBar(shell);
    XFlush(shell.dpy);
}

void closeMenu(Shell& shell) {
    if (!shell.menuOpen) return;
    XUngrabPointer(shell.dpy, CurrentTime);
    XUnmapWindow(shell.dpy, shell.menu);
    shell.menuOpen = false;
    if (shell.taskBarMapped) paintTaskBar(shell);
    XFlush(shell.dpy);
}

void paintMenu(Shell& shell) {
    const Colors& c = shell.colors;
    int rows = static_cast<int>(visibleRows(shell));
    int width = shell.menuWidth, rowHeight = shell.rowHeight;
    int height = rows * rowHeight + 2;
    fill(shell, shell.menu, c.menuLine, 0, 0, width, height);
    fill(shell, shell.menu, c.menuBack, 1, 1, width - 2, height - 2);
    int baseline = (rowHeight + shell.font->ascent - shell.font->descent) / 2 + 1;
    if (shell.items.empty())
        text(shell, shell.menu, shell.font, c.menuLine, 8, baseline, "(no shortcuts)");
    // Names line up after the icons' column when any entry has an icon.
    bool anyIcon = false;
    for (const Picture& icon : shell.icons) anyIcon = anyIcon || icon.width > 0;
    int textLeft = anyIcon ? kIconLeft + iconSide(shell) + 6 : 8;
    for (std::size_t i = 0; i < static_cast<std::size_t>(rows) && !shell.items.empty(); ++i) {
        std::size_t item = shell.firstRow + i;
        int top = 1 + static_cast<int>(i) * rowHeight;
        bool chosen = static_cast<int>(item) == shell.selected;
        unsigned long back = chosen ? c.menuLine : c.menuBack;
        if (chosen) fill(shell, shell.menu, c.menuLine, 1, top, width - 2, rowHeight);
        else if (i > 0) fill(shell, shell.menu, c.menuLine, 4, top, width - 8, 1);
        if (item < shell.icons.size()) {
            const Picture& icon = shell.icons[item];
            picture(shell, shell.menu, icon, kIconLeft + (iconSide(shell) - icon.width) / 2,
                    top + (rowHeight - icon.height) / 2, back);
        }
        text(shell, shell.menu, shell.font, chosen ? c.menuBack : c.menuText, textLeft,
             top + baseline - 1, plat::toUtf8(shell.items[item].name), width - textLeft - 8);
    }
    XFlush(shell.dpy);
}

namespace {

void start(const MenuItem& item) {
    if (!plat::shellExecute(item.path, u""))
        std::fprintf(stderr, "kwshell: cannot start %s\n", plat::toUtf8(item.name).c_str());
}

}  // namespace

void pressMenu(Shell& shell, bool inside, int, int y) {
    std::vector<MenuItem> items = shell.items;
    std::size_t first = shell.firstRow;
    closeMenu(shell);
    if (!inside || y < 1) return;
    std::size_t row = first + static_cast<std::size_t>((y - 1) / shell.rowHeight);
    if (row < items.size()) start(items[row]);
}

void keyMenu(Shell& shell, KeySym key) {
    if (key == XK_Escape) {
        closeMenu(shell);
        return;
    }
    int count = static_cast<int>(shell.items.size());
    if (key == XK_Return || key == XK_KP_Enter) {
        std::vector<MenuItem> items = shell.items;
        int chosen = shell.selected;
        closeMenu(shell);
        if (chosen >= 0 && chosen < count) start(items[static_cast<std::size_t>(chosen)]);
        return;
    }
    if (count == 0 || (key != XK_Up && key != XK_Down)) return;
    // Wraps around at either end, as a menu on the device does.
    int step = key == XK_Down ? 1 : -1;
    shell.selected = shell.selected < 0 ? (step > 0 ? 0 : count - 1)
                                        : (shell.selected + step + count) % count;
    auto rows = visibleRows(shell);
    auto chosen = static_cast<std::size_t>(shell.selected);
    if (chosen < shell.firstRow) shell.firstRow = chosen;
    if (chosen >= shell.firstRow + rows) shell.firstRow = chosen + 1 - rows;
    paintMenu(shell);
}

}  // namespace kwshell
