// Internal: the windows of our own programs in a Wayland session (keyRouter's hidden window,
// keyWarden's main window, any createWindow/adoptWindow), which have no X server to meet on.
// The device host brokers them: each process registers its windows on a connection of its own
// (its window link), the host answers FindWindow across processes and carries posted messages
// to the owner's link. A process keeps its windows when no host runs and gives them to the
// next one, with the same ids.
//
// Window ids in a Wayland session: our own windows 1 ... 0x3FFFFFFF (made by the process from
// its pid and a slot, so they are unique among running processes without asking anyone);
// the compositor's toplevels 0x40000000 + ToplevelId; kFocusWindow stays 0xFFFFFFFF.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "plat/types.h"

namespace plat::wayland {

constexpr Window kLastOwnWindow = 0x3FFFFFFF;
inline bool isOwnWindowId(Window window) { return window >= 1 && window <= kLastOwnWindow; }

// ---- for every part of the platform: own windows of any process -----------------------

// The window exists (ours, or another process's as the device host knows it).
bool isOwnWindow(Window window);
// The owner's process id as the device host saw it (ours for our windows); 0 unknown.
std::uint32_t ownWindowProcessId(Window window);
// Class name and title; empty when the window is unknown.
std::u16string ownWindowClass(Window window);
std::u16string ownWindowTitle(Window window);
// Parent (kNoWindow for a top-level window or an unknown one).
Window ownWindowParent(Window window);
// A window of this process only; the device host learns the new title too.
bool setOwnWindowTitle(Window window, std::u16string_view title);
// The newest top-level own window of the class (and title, when given) in any process:
// the device host's answer, else (no host) this process's windows. kNoWindow when none.
Window findOwnWindow(std::u16string_view className, const std::u16string_view* title);

// ---- for the message loop: this process's windows and its window link ------------------

// A new window of this process, registered with the device host when one runs. kNoWindow
// when the process has no free id left.
Window addOwnWindow(std::u16string_view className, std::u16string_view title, Window parent,
                    WndProc proc, bool adopted);
bool removeOwnWindow(Window window);
// The procedure of a window of this process; null for any other window.
WndProc ownWindowProc(Window window);
// This process's windows whose parent is window.
std::vector<Window> ownChildren(Window window);
// Posts to another process's own window through the device host; false when the window is
// unknown there or no host runs.
bool postToOtherProcess(Window window, std::uint32_t message, WParam wParam, LParam lParam);

// The window link's descriptor (-1 while there is none), for the loop to sleep on.
int windowLinkFd();
// Reads what the link holds, never blocking: posted messages wait for takeArrivedMessages; a
// host that went lets the link go. With mayConnect (the loop saw the runtime folder change or
// the link end), a host that is there again is given this process's windows.
void serviceWindowLink(bool mayConnect);
// Moves the messages that arrived, in order, to the end of queue.
void takeArrivedMessages(std::deque<Message>& queue);
// Called (from any thread) when a request read messages that arrived while it waited for its
// reply, because the link's descriptor no longer announces them.
void onMessagesReadAhead(void (*hook)());

}  // namespace plat::wayland
