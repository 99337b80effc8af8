// The device host's window broker: the own windows of programs that meet through the host
// instead of an X server (a Wayland session), and the one way the host posts a message to any
// window.
//
// A program registers each of its windows on one connection of its own (its window link);
// messages for those windows are written to that connection unasked, as "MSG" lines, and the
// windows end with it. The ids are the program's (1 ... 0x3FFFFFFF), so a program gives the
// same ids back to a restarted host; two connections never hold one id.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace devhost {

struct Host;
struct Client;

// Largest id of a brokered window; above it lie the ids of the compositor's toplevels.
constexpr std::uint32_t kLastBrokeredWindow = 0x3FFFFFFF;

struct BrokeredWindow {
    int owner = -1;          // the window link that registered it
    std::uint32_t pid = 0;   // the owner's process as its connection tells (0 unknown)
    std::uint32_t parent = 0;
    std::string className;   // UTF-8
    std::string title;
    std::uint64_t order = 0;  // newer windows lie above older ones
};

// WINDOW: registers (or, from its owner, updates) a window. False for a bad id or parent, or
// an id another connection holds; a connection past kMaxWindowsPerConnection is closed.
bool registerWindow(Host& host, Client& client, std::uint32_t window,
                    std::uint32_t parent, const std::string& className, const std::string& title);
// UNWINDOW and TITLE: only the owner may.
bool unregisterWindow(Host& host, const Client& client, std::uint32_t window);
bool setBrokeredTitle(Host& host, const Client& client, std::uint32_t window,
                      const std::string& title);
// A closed connection's windows go with it.
void dropWindowsOf(Host& host, int owner);
// FINDWINDOW: the newest top-level window of the class (and title, when given); 0 when none.
std::uint32_t findBrokeredWindow(const Host& host, const std::string& className,
                                 const std::optional<std::string>& title);
const BrokeredWindow* brokeredWindow(const Host& host, std::uint32_t window);

// Posts a message to a window: a brokered one through its owner's connection, any other
// through the X server as a _KW_MESSAGE client message when the host has one. A full queue
// (an owner that has not read for a while) drops the message, as a full message queue does;
// only a window that is gone is gone.
enum class Posted { delivered, dropped, gone };
Posted postToWindow(Host& host, std::uint32_t window, std::uint32_t message, std::uint32_t wParam,
                    std::uint32_t lParam);

// Writes the message on a connection that reads messages, as postToWindow does for a
// brokered window's owner (a full queue drops it).
Posted postToLink(Host& host, Client& link, std::uint32_t window, std::uint32_t message,
                  std::uint32_t wParam, std::uint32_t lParam);

// The line a window link receives for a posted message.
std::string messageLine(std::uint32_t window, std::uint32_t message, std::uint32_t wParam,
                        std::uint32_t lParam);

}  // namespace devhost
