// Named events: every handle is its own connection to the device host, which keeps the event
// while any connection holds it. The name travels hex-encoded (UTF-8), so any name is safe on
// the line protocol.
#include <algorithm>
#include <string>
#include <unistd.h>

#include "devhost_link.h"
#include "plat/sync.h"

namespace plat {

namespace {

std::string hexUtf8(std::u16string_view name) {
    std::string utf8;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char32_t c = name[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
            name[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (name[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else if (c < 0x800) {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (c >> 12));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (c >> 18));
            utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : utf8) {
        hex += digits[b >> 4];
        hex += digits[b & 0xF];
    }
    return hex.empty() ? "-" : hex;
}

}  // namespace

Event createEvent(std::u16string_view name, bool manualReset, bool initialState) {
    Event e;
    int fd = devhost::connect();
    if (fd < 0) return e;
    std::string reply = devhost::request(fd, "EVENT " + hexUtf8(name) + " " +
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
