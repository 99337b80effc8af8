/*
 * Feeds input_event records through a FIFO to whatever reads it as a key device. The pipe is made
 * first, plugged in once a reader has it open, and then written one frame at a time. The
 * descriptor in EvdevPipe carries that state: while it is -1, the writing functions return false.
 */
#include "support/evdev.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "plat/registry.h"
#include "plat/text.h"
#include "support/process.h"

namespace kwtest {

namespace {

// A record made for 1250 ms holds 1001 s and 250000 us and gives 1001250 here, so only differences
// between records are meaningful.
long msOf(const input_event& e) {
    return static_cast<long>(e.input_event_sec) * 1000 + static_cast<long>(e.input_event_usec) / 1000;
}

}  // namespace

EvdevPipe makeEvdevPipe(const std::string& path) {
    mkfifo(path.c_str(), 0600);
    return {path, -1};
}

bool plugIn(EvdevPipe& pipe, int timeoutMs) {
    // Without a reader a non-blocking open fails (ENXIO) instead of waiting for one.
    waitFor([&] { return (pipe.fd = open(pipe.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; },
            timeoutMs);
    if (pipe.fd < 0) return false;
    // Clears O_NONBLOCK, which only the open needed: a write to a full pipe now waits for the
    // reader instead of failing with EAGAIN.
    fcntl(pipe.fd, F_SETFL, 0);
    return true;
}

void unplug(EvdevPipe& pipe) {
    if (pipe.fd >= 0) close(pipe.fd);
    pipe.fd = -1;
}

std::vector<input_event> keyRecording(std::uint16_t code,
                                      const std::vector<std::pair<int, int>>& strokes) {
    std::vector<input_event> out;
    // A stroke {100, 50} gives a press stamped 100 and a release stamped 150, each closed by its
    // own SYN_REPORT.
    for (auto [start, held] : strokes) {
        out.push_back(evdevRecord(EV_KEY, code, 1, start));
        out.push_back(evdevRecord(EV_SYN, SYN_REPORT, 0, start));
        out.push_back(evdevRecord(EV_KEY, code, 0, start + held));
        out.push_back(evdevRecord(EV_SYN, SYN_REPORT, 0, start + held));
    }
    return out;
}

bool play(EvdevPipe& pipe, const std::vector<input_event>& records) {
    if (pipe.fd < 0) return false;
    auto start = std::chrono::steady_clock::now();
    std::size_t i = 0;
    while (i < records.size()) {
        // One frame: up to and including its SYN_REPORT.
        std::size_t end = i;
        while (end < records.size() && !(records[end].type == EV_SYN && records[end].code == SYN_REPORT))
            ++end;
        // Steps past the SYN_REPORT; the limit covers a recording that ends without one.
        end = std::min(end + 1, records.size());
        // Each wait counts from the one start time, so delays in earlier frames do not add up.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(msOf(records[i]) - msOf(records[0])));
        const auto* bytes = reinterpret_cast<const char*>(&records[i]);
        std::size_t size = (end - i) * sizeof(input_event);
        if (write(pipe.fd, bytes, size) != static_cast<ssize_t>(size)) return false;
        i = end;
    }
    return true;
}

bool writeKey(EvdevPipe& pipe, std::uint16_t code, bool down) {
    input_event frame[2] = {evdevRecord(EV_KEY, code, down ? 1 : 0), evdevRecord(EV_SYN, SYN_REPORT, 0)};
    return pipe.fd >= 0 && write(pipe.fd, frame, sizeof frame) == static_cast<ssize_t>(sizeof frame);
}

void setEvdevButtons(const std::string& devices, const char* mapText) {
    plat::RegKey key;
    if (!plat::regCreateKey(plat::RegRoot::localMachine, u"HARDWARE\\DEVICEMAP\\KEYBD", key)) return;
    plat::regSetString(key, u"EvdevButtons", plat::fromUtf8(devices));
    // Null leaves an EvdevMap value set earlier as it is.
    if (mapText) plat::regSetString(key, u"EvdevMap", plat::fromUtf8(mapText));
    plat::regCloseKey(key);
}

}  // namespace kwtest
