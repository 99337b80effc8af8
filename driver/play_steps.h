// The steps of a macro playback that reach outside the macro file: reading files, bringing the
// macro's application to the front, and feeding the records into the system's touch callback
// with their pauses. Kept apart from the playback thread so that they run on a test clock.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plat/touch.h"

namespace tapshim {

// A record may fire this much after its due time without moving the schedule: the pause after
// it is shortened by at most that much.
inline constexpr std::uint32_t kLateSlackMs = 5;

// Log texts with names are cut to this room.
inline constexpr std::size_t kLogTextRoom = 199;
void logCut(std::string text);

// The whole file, opened for reading with read sharing. None when it cannot be opened; empty
// when it is empty or cannot be read.
std::optional<std::vector<std::uint8_t>> readFileBytes(const std::u16string& path);

// Brings the application of the profile named name (the macro's application) to the front,
// starting it from the program path in its profile when its window is not there, and waits
// for its window. A profile file that is missing skips the step; one that is empty or
// unreadable gives empty texts.
void openApp(const std::string& name);

// Calls system (read again for every record) with each of the count records of bytes; each
// pause runs to a due time counted from the previous record's due time, so the callbacks' own
// time does not add up. A record that fires late becomes the anchor of the pauses after it.
void playRecords(std::span<const std::uint8_t> bytes, std::size_t count,
                 const std::atomic<plat::TouchPanelCallback>& system);

}  // namespace tapshim
