// Internal: the process and program of a foreign toplevel. The process is the one the window
// source tells (KWin's window list), else the one the compositor's IPC tells (sway: the pid of
// the window that matches, see sway_windows.h; its window events keep the list current), else a stand-in
// process id above every kernel pid, whose program is the one its app_id names (the program its
// desktop entry starts, see desktop_apps.h).
#pragma once
#include <cstdint>
#include <string>

#include "connection.h"

namespace plat::wayland {

inline constexpr std::uint32_t kStandInProcessBit = 0x80000000;

// 0x80000000 | id; 0 for an id that does not fit below the bit.
std::uint32_t standInProcessId(ToplevelId id);
bool isStandInProcessId(std::uint32_t processId);

// The process of an announced toplevel: the window source's pid, else sway's, else the
// stand-in; 0 for an unknown toplevel.
std::uint32_t toplevelProcessId(Connection& conn, ToplevelId id);
// Whether the toplevel is one the shell keeps for itself (desktop, panel, dock): as its
// window source tells, else as sway's IPC names the X client's window type.
bool isDesktopPart(Connection& conn, ToplevelId id);
// Where sway tells pids: asks it to focus a window of that process (the focused one, else
// the first in its tree). false outside sway or when the process shows none. Two
// programs' windows alike in app_id and title are told apart here, which the toplevel list
// cannot do.
bool focusProcessWindow(std::uint32_t processId);
// The program of a stand-in process id (UTF-8): empty when its toplevel closed or its app_id
// names no program that is found.
std::string standInProgram(const Connection& conn, std::uint32_t processId);

}  // namespace plat::wayland
