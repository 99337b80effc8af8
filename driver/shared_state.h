// tapShim's state: the block every process that loads the library shares (MacroSharedState),
// the per-process driver state of the driver host, and the internal operations the library's
// files call on each other.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "plat/sync.h"
#include "plat/touch.h"

namespace tapshim {

constexpr std::size_t kSampleBufferSize = 20000;
constexpr std::uint32_t kFlushThreshold = 19950;
constexpr std::size_t kPathUnits = 260;  // 259 characters and the terminator

// Shared by every process that loads tapShim, zero when first created. The first four fields
// keep their order and sizes. `playPath` is appended: a playback request writes the file to
// play there and never into `macroPath`, so a playback during a recording cannot send the
// rest of the recording into the played file.
struct MacroSharedState {
    std::int32_t isRecording;
    std::uint32_t bufferedBytes;
    std::uint8_t sampleBuffer[kSampleBufferSize];
    char16_t macroPath[kPathUnits];
    char16_t playPath[kPathUnits];
};
static_assert(offsetof(MacroSharedState, bufferedBytes) == 4);
static_assert(offsetof(MacroSharedState, sampleBuffer) == 8);
static_assert(offsetof(MacroSharedState, macroPath) == 20008);
static_assert(offsetof(MacroSharedState, playPath) == 20008 + 520);

// The shared block, opened on first use in this process; null when it cannot be had.
MacroSharedState* sharedState();

// Copies a NUL-terminated path into a 260-unit field, cut to 259 characters.
inline void storePath(char16_t (&field)[kPathUnits], const char16_t* path) {
    std::size_t i = 0;
    for (; i < kPathUnits - 1 && path[i] != u'\0'; ++i) field[i] = path[i];
    for (; i < kPathUnits; ++i) field[i] = u'\0';
}
// A copy of a path field that never runs past it (another process may write it meanwhile).
inline std::u16string loadPath(const char16_t (&field)[kPathUnits]) {
    std::u16string path;
    for (std::size_t i = 0; i < kPathUnits - 1 && field[i] != u'\0'; ++i) path += field[i];
    return path;
}

// Per-process driver state; only the driver host fills it.
struct DriverState {
    std::atomic<plat::TouchPanelCallback> systemCallback{nullptr};
    std::uint32_t lastSampleTick = 0;  // recorder only, on the sample thread
};
DriverState& driverState();

// Offered every sample by the filter callback before it is passed on.
void recordSample(std::uint32_t flags, std::int32_t x, std::int32_t y);

// Starts the one playback thread of this process, which waits on "tapShim_Event"; later
// calls do nothing, so that one request is never played twice.
void startPlaybackThread();

// Appends one line to "\tapShim.log"; false when the file could not be opened.
bool writeTapShimLog(std::string_view message);

}  // namespace tapshim
