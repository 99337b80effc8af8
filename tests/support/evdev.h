// A pipe standing in for an evdev device node, and recorded key streams played into it with
// their own timing, for the device host's evdev buttons.
#pragma once
#include <linux/input.h>

#include <string>
#include <utility>
#include <vector>

namespace kwtest {

struct EvdevPipe {
    std::string path;
    int fd = -1;  // the writer end while plugged in
};

// Makes the FIFO (mode 0600).
EvdevPipe makeEvdevPipe(const std::string& path);
// Opens the writer end once a reader (the device host) has the pipe open; false on timeout.
bool plugIn(EvdevPipe& pipe, int timeoutMs = 10000);
void unplug(EvdevPipe& pipe);

// One record, time-stamped ms after an arbitrary start. Inline: unit tests use it without
// the registry that the rest needs.
inline input_event evdevRecord(std::uint16_t type, std::uint16_t code, std::int32_t value,
                               long ms = 0) {
    input_event e{};
    e.input_event_sec = 1000 + ms / 1000;
    e.input_event_usec = (ms % 1000) * 1000;
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}

// A recording of one key: for each (start ms, held ms) a press and a release, each followed by
// SYN_REPORT, time-stamped as the kernel would.
std::vector<input_event> keyRecording(std::uint16_t code,
                                      const std::vector<std::pair<int, int>>& strokes);
// Writes the records, each frame at its time stamp counted from the first record's; false
// when the pipe is not plugged in or a write fails.
bool play(EvdevPipe& pipe, const std::vector<input_event>& records);

// Writes one frame at once: the key's press or release and SYN_REPORT.
bool writeKey(EvdevPipe& pipe, std::uint16_t code, bool down);

// Sets HKLM\HARDWARE\DEVICEMAP\KEYBD "EvdevButtons" (and "EvdevMap" unless mapText is null)
// in the device root of this process; the device host reads them when it starts.
void setEvdevButtons(const std::string& devices, const char* mapText = nullptr);

}  // namespace kwtest
