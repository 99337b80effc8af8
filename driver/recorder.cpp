// Macro recording: the block shared by every process that loads tapShim, the exports that
// start and end a recording (called from any process), and the recorder hook that the filter
// callback offers each sample to in the driver host. No lock: the start clears the buffer
// before it sets `isRecording`, the end clears `isRecording` before it writes the buffer out.
#include <cstring>
#include <exception>

#include "driver/macro_file.h"
#include "driver/shared_state.h"
#include "plat/desktop.h"
#include "plat/files.h"
#include "plat/messages.h"
#include "plat/process.h"

namespace tapshim {
namespace {

std::atomic_ref<std::int32_t> recordingFlag(MacroSharedState& state) {
    return std::atomic_ref<std::int32_t>(state.isRecording);
}

std::atomic_ref<std::uint32_t> bufferedCount(MacroSharedState& state) {
    return std::atomic_ref<std::uint32_t>(state.bufferedBytes);
}

plat::File openForAppend(const MacroSharedState& state) {
    plat::File file = plat::createFile(loadPath(state.macroPath), plat::Access::write,
                                       plat::Share::none, plat::Disposition::openAlways);
    if (plat::isValid(file)) plat::seekToEnd(file);
    return file;
}

// Writes the buffered records to the file; when it cannot be opened they stay buffered and
// the next valid sample tries again. Returns the bytes still buffered.
std::uint32_t flushBuffer(MacroSharedState& state, std::uint32_t used) {
    plat::File file = openForAppend(state);
    if (!plat::isValid(file)) return used;
    std::size_t written = 0;
    plat::writeFile(file, state.sampleBuffer, used, &written);
    plat::closeFile(file);
    bufferedCount(state).store(0, std::memory_order_release);
    return 0;
}

bool finishRecording(MacroSharedState& state, const char* name) {
    std::uint32_t used = bufferedCount(state).load(std::memory_order_acquire);
    if (used == 0) return false;
    if (used > kSampleBufferSize) used = kSampleBufferSize;
    plat::File file = openForAppend(state);
    if (!plat::isValid(file)) return false;
    std::size_t written = 0;
    plat::writeFile(file, state.sampleBuffer, used, &written);
    if (name != nullptr) {
        std::string trailer = makeTrailer(name, plat::getSystemMetrics(plat::SM_CXSCREEN),
                                          plat::getSystemMetrics(plat::SM_CYSCREEN));
        std::size_t ignored = 0;
        plat::writeFile(file, trailer.data(), trailer.size(), &ignored);
    }
    plat::closeFile(file);
    return written == used;
}

}  // namespace

MacroSharedState* sharedState() {
    static MacroSharedState* state = static_cast<MacroSharedState*>(
        plat::openSharedSegment(u"tapShim_SH_SEG", sizeof(MacroSharedState)));
    return state;
}

void recordSample(std::uint32_t flags, std::int32_t x, std::int32_t y) {
    if ((flags & plat::TouchSampleValidFlag) == 0) return;
    MacroSharedState* state = sharedState();
    if (state == nullptr || recordingFlag(*state).load(std::memory_order_acquire) == 0) return;

    DriverState& driver = driverState();
    std::uint32_t now = plat::getTickCount();
    if (driver.lastSampleTick == 0) driver.lastSampleTick = now;
    std::uint32_t used = bufferedCount(*state).load(std::memory_order_acquire);
    if (used > kFlushThreshold) used = flushBuffer(*state, used);
    // While flushes keep failing the buffer fills up: further samples are dropped rather
    // than written past its end, and the recording goes on.
    if (used > kSampleBufferSize - kRecordSize) return;

    auto record = encodeSample(MacroSample{flags, x, y, now - driver.lastSampleTick});
    driver.lastSampleTick = now;
    std::memcpy(state->sampleBuffer + used, record.data(), record.size());
    bufferedCount(*state).store(used + static_cast<std::uint32_t>(kRecordSize),
                                std::memory_order_release);
}

}  // namespace tapshim

using namespace tapshim;

extern "C" __attribute__((visibility("default"))) std::int32_t startMacroRecording(
    const char16_t* path) {
    if (path == nullptr || path[0] == u'\0') return 0;
    MacroSharedState* state = sharedState();
    if (state == nullptr) return 0;
    writeTapShimLog("startMacroRecording");
    storePath(state->macroPath, path);
    plat::deleteFile(loadPath(state->macroPath));
    bufferedCount(*state).store(0, std::memory_order_relaxed);
    std::memset(state->sampleBuffer, 0, kSampleBufferSize);
    std::int32_t idle = 0;
    recordingFlag(*state).compare_exchange_strong(idle, 1, std::memory_order_release);
    return 1;
}

extern "C" __attribute__((visibility("default"))) std::int32_t endMacroRecording(
    const char* name) {
    MacroSharedState* state = sharedState();
    if (state == nullptr || recordingFlag(*state).load(std::memory_order_acquire) == 0) return 0;
    writeTapShimLog("endMacroRecording");
    recordingFlag(*state).store(0, std::memory_order_release);
    try {
        return finishRecording(*state, name) ? 1 : 0;
    } catch (const std::exception&) {
        writeTapShimLog("** Exception in endMacro **");
        return 0;
    }
}
