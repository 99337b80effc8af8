// Named events: every handle is its own connection to the device host, which keeps the event
// while any connection holds it. The name travels hex-encoded (UTF-8), so any name is safe on
// the line protocol.
#include <algorithm>
#include <string>
#include <unistd.h>

#include "devhost_link.h"
#include "hex_word.h"
#include "plat/sync.h"
#include "plat/text.h"

namespace plat {

Event createEvent(std::u16string_view name, bool manualReset, bool initialState) {
    Event e;
    int fd = devhost::connect();
    if (fd < 0) return e;
    std::string reply = devhost::request(fd, "EVENT " + hexWord(toUtf8(name)) + " " +
                                                 (manualReset ? "1" : "0") + " " +
                                                 (initialState ? "1" : "0"));
    if (reply != "OK") {
        ::close(fd);
        return e;
    }
    e.fd = fd;
    return e;
}

bool setEvent(Event e) { return isValid(e) && devhost::request(e.fd, "SET") == "OK"; }

bool resetEvent(Event e) { return isValid(e) && devhost::request(e.fd, "RESET") == "OK"; }

WaitResult waitForEvent(Event e, std::uint32_t timeoutMs) {
    if (!isValid(e)) return WaitResult::failed;
    // The device host keeps the deadline; the local limit only guards against a host that
    // stopped answering.
    int local = timeoutMs == kInfinite ? -1 : static_cast<int>(std::min<std::uint64_t>(
                                                  std::uint64_t(timeoutMs) + 5000, 0x7FFFFFFF));
    std::string reply = devhost::request(e.fd, "WAIT " + std::to_string(timeoutMs), local);
    if (reply == "SIGNALED") return WaitResult::signaled;
    if (reply == "TIMEOUT") return WaitResult::timeout;
    return WaitResult::failed;
}

void closeEvent(Event& e) {
    if (isValid(e)) ::close(e.fd);
    e.fd = -1;
}

}  // namespace plat
