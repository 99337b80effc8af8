// Answers that wait until the X server has handled what the host sent for them, without a
// round trip. The host sends itself a marker event after the requests (an InputOnly window of
// its own, never mapped, is the event's destination); the server handles requests in order, so
// once the host has read the marker, or anything the server sent past its serial (the
// marker's error, should another client have destroyed the window), the requests before it
// are done, and the answer goes out. The host waits for nothing meanwhile and serves its
// other connections; the asking connection takes no further request until its answer has
// gone, so its answers keep their order.
#include "host.h"

namespace devhost {

void startSettling(Host& host) {
    host.marker = XCreateWindow(host.dpy, host.root, -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                                CopyFromParent, 0, nullptr);
}

void answerWhenSettled(Host& host, Client& client, const std::string& line) {
    client.settleSerial = NextRequest(host.dpy);
    client.settledAnswer = line;
    client.settling = true;
    XEvent marker{};
    marker.xclient.type = ClientMessage;
    marker.xclient.window = host.marker;
    marker.xclient.format = 32;
    // Sent with no event mask, an event goes to the window's creator: the host alone.
    XSendEvent(host.dpy, host.marker, False, NoEventMask, &marker);
    XFlush(host.dpy);
}

void settleAnswers(Host& host) {
    unsigned long processed = LastKnownRequestProcessed(host.dpy);
    for (auto& [fd, client] : host.clients) {
        if (!client.settling || client.settleSerial > processed) continue;
        client.settling = false;
        reply(host, client, client.settledAnswer);
        client.settledAnswer.clear();
    }
}

}  // namespace devhost
