// The task bar: a 26-pixel strip along the top of the screen with the Start button at its
// left, the title of the foreground window and a clock. It is the window of class "HHTaskBar"
// with an empty title that SHFullScreen hides and shows, so it stays one top-level window.
#include <cstdio>

#include "plat/desktop.h"
#include "plat/process.h"
#include "plat/text.h"
#include "shell.h"

namespace kwshell {
namespace {

// The foreground window's title, or nothing when one of the shell's own windows is in front.
std::string foregroundTitle(const Shell& shell) {
    plat::Window front = plat::getForegroundWindow();
    if (front == plat::kNoWindow || front == shell.today || front == shell.taskBar ||
        front == shell.menu)
        return {};
    return plat::toUtf8(plat::getWindowText(front, 100));
}

std::string clockText() {
    plat::LocalTime now = plat::getLocalTime();
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d", now.hour % 100, now.minute % 100);
    return buffer;
}

}  // namespace

void paintTaskBar(Shell& shell) {
    const Colors& c = shell.colors;
    plat::Window bar = shell.taskBar;
    fill(shell, bar, c.barBack, 0, 0, shell.width, kTaskBarHeight);
    // The Start button: lit while its menu is open.
    fill(shell, bar, shell.menuOpen ? c.menuLine : c.startBack, 1, 1, kStartButtonWidth - 2,
         kTaskBarHeight - 2);
    int baseline = (kTaskBarHeight + shell.font->ascent - shell.font->descent) / 2;
    text(shell, bar, shell.font, c.barText, 8, baseline, "Start");
    int clockWidth = textWidth(shell, shell.font, shell.clock);
    int clockX = shell.width - clockWidth - 6;
    text(shell, bar, shell.font, c.barText, clockX, baseline, shell.clock);
    int titleX = kStartButtonWidth + 6;
    text(shell, bar, shell.font, c.barText, titleX, baseline, shell.title,
         clockX - titleX - 6);
    XFlush(shell.dpy);
}

void pressTaskBar(Shell& shell, int x, int) {
    if (x >= kStartButtonWidth) return;
    if (shell.menuOpen)
        closeMenu(shell);
    else
        openMenu(shell);
}

bool refreshTaskBar(Shell& shell) {
    std::string title = foregroundTitle(shell);
    std::string clock = clockText();
    if (title == shell.title && clock == shell.clock) return false;
    shell.title = title;
    shell.clock = clock;
    return true;
}

}  // namespace kwshell
