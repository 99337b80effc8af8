// Messages to X windows: _KW_MESSAGE client messages, sent to a window's receiver when it is
// an adopted one (the message still names the window). A post a program asked for is
// answered, so it waits for the server's word. A hot key goes out without waiting: its
// failure (the window is gone) comes back later as an error with the request's serial, and
// only then are the window's hot keys dropped.
#include <algorithm>

#include "host.h"
#include "plat/messages.h"

namespace devhost {

namespace {

// A window that a toolkit made and the platform adopted names, in "_KW_RECEIVER", the hidden
// window whose events its owner reads; its messages go there. None for other windows.
::Window receiverOf(Host& host, ::Window window) {
    if (!host.kwReceiver) host.kwReceiver = XInternAtom(host.dpy, "_KW_RECEIVER", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    trapErrors(host);
    int status = XGetWindowProperty(host.dpy, window, host.kwReceiver, 0, 1, False, AnyPropertyType,
                                    &type, &format, &count, &after, &data);
    ::Window receiver = None;
    if (trappedError(host) == 0 && status == Success && data && format == 32 && count == 1)
        receiver = static_cast<::Window>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return receiver;
}

// Read once for a window with hot keys (each press then costs no round trip), every time for
// others: an X window id may come back for another window.
::Window destinationOf(Host& host, std::uint32_t window) {
    auto known = host.receivers.find(window);
    if (known != host.receivers.end()) return known->second != None ? known->second : window;
    ::Window receiver = receiverOf(host, window);
    bool registered = std::any_of(host.registrations.begin(), host.registrations.end(),
                                  [&](const Registration& r) { return r.window == window; });
    if (registered) host.receivers.emplace(window, receiver);
    return receiver != None ? receiver : window;
}

void sendMessage(Host& host, ::Window destination, std::uint32_t window, std::uint32_t message,
                 std::uint32_t wParam, std::uint32_t lParam) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = host.kwMessage;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(message);
    ev.xclient.data.l[1] = static_cast<long>(wParam);
    ev.xclient.data.l[2] = static_cast<long>(lParam);
    XSendEvent(host.dpy, destination, False, NoEventMask, &ev);
}

}  // namespace

bool postXMessage(Host& host, std::uint32_t window, std::uint32_t message, std::uint32_t wParam,
                  std::uint32_t lParam) {
    ::Window destination = destinationOf(host, window);
    trapErrors(host);
    sendMessage(host, destination, window, message, wParam, lParam);
    // The poster's answer says whether the window took it: one round trip.
    XSync(host.dpy, False);
    return trappedError(host) == 0;
}

void sendXHotKey(Host& host, std::uint32_t window, std::uint32_t id, std::uint32_t lParam) {
    ::Window destination = destinationOf(host, window);
    host.hotKeysInFlight.push_back({NextRequest(host.dpy), window});
    sendMessage(host, destination, window, plat::WM_HOTKEY, id, lParam);
    XFlush(host.dpy);
}

void settleXMessages(Host& host) {
    std::vector<unsigned long> failed = takeFailedSerials(host);
    std::vector<std::uint32_t> gone;
    for (const SentHotKey& sent : host.hotKeysInFlight)
        if (std::find(failed.begin(), failed.end(), sent.serial) != failed.end())
            gone.push_back(sent.window);
    // The server has answered past these: they reached their windows.
    unsigned long processed = LastKnownRequestProcessed(host.dpy);
    std::erase_if(host.hotKeysInFlight,
                  [&](const SentHotKey& sent) { return sent.serial <= processed; });
    for (std::uint32_t window : gone) {
        logLine(host, "window " + std::to_string(window) + " is gone: its hot keys are dropped");
        dropWindowHotKeys(host, window);
    }
}

}  // namespace devhost
