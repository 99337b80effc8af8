// simtouch's sample server: a Unix socket in the runtime folder ("simtouch.sock", mode 0600,
// peers of the same user only). A client writes sample lines (see parse.h); each sample is
// delivered to the callback after its pause, the pause counted from the previous sample's due
// time so that delays do not add up. Replies, one line each:
//   "error N TEXT"  line N was malformed and skipped (TEXT is the line, cut to its limit)
//   "done N"        after the client closed its write side: N samples were delivered
#pragma once
#include <string>

#include "plat/touch.h"

namespace simtouch {

// The socket path for this device root and display.
std::string socketPath();

// Creates the socket and starts the serving thread. False when the socket cannot be made or
// another simtouch already listens there. Calling it while running only replaces the callback.
bool startServer(plat::TouchPanelCallback callback);
// Stops delivery: the thread ends (a sample being waited for is not delivered) and the socket
// is removed. Does nothing when not running.
void stopServer();

}  // namespace simtouch
