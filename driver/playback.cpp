// Macro playback: the export `playbackMacro`, which only stores the path and signals
// "tapShim_Event", and the driver host's playback thread, which reads the file, refuses a
// macro recorded in the other screen orientation, brings the macro's application to the
// front and feeds the records into the system's touch callback with their pauses.
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "driver/macro_file.h"
#include "driver/play_steps.h"
#include "driver/shared_state.h"
#include "plat/desktop.h"
#include "plat/messages.h"
#include "plat/process.h"
#include "plat/sync.h"
#include "plat/text.h"

namespace tapshim {
namespace {

void playRequestedMacro() {
    MacroSharedState* state = sharedState();
    if (state == nullptr) return;
    std::optional<std::vector<std::uint8_t>> file = readFileBytes(loadPath(state->playPath));
    if (!file || file->empty()) return;
    const std::vector<std::uint8_t>& bytes = *file;
    MacroFileInfo info = parseMacroFile(bytes);
    if (info.layout == MacroLayout::malformed) return;

    if (info.layout == MacroLayout::withTrailer) {
        int width = plat::getSystemMetrics(plat::SM_CXSCREEN);
        int height = plat::getSystemMetrics(plat::SM_CYSCREEN);
        writeTapShimLog(exchangedSizeText(width, height));
        if (isOtherOrientation(info.sizeText, width, height)) {
            const char* error = "Error: macro recorded in different screen orientation!";
            writeTapShimLog(error);
            plat::messageBox(plat::toUtf16(error), u"keyWarden",
                             plat::MB_OK | plat::MB_ICONHAND | plat::MB_SETFOREGROUND);
            return;
        }
        if (!info.appName.empty()) {
            logCut("macro openApp: " + info.appName);
            openApp(info.appName);
        }
    }
    MacroSample first = info.recordCount > 0 ? decodeSample(bytes.data()) : MacroSample{};
    char line[96];
    std::snprintf(line, sizeof line, "macro: elements:%zu, x:%d, y:%d", info.recordCount, first.x,
                  first.y);
    writeTapShimLog(line);
    playRecords(bytes, info.recordCount, driverState().systemCallback);
}

// One thread serves every request of this process. It fetches the event handle itself: the
// device host serves named events on the very thread that enables its touch driver, so asking
// for the event inside TouchPanelEnable could only time out. A lost handle is fetched again.
[[noreturn]] void playbackThread() {
    plat::Event event;
    for (;;) {
        if (!plat::isValid(event)) {
            event = plat::createEvent(u"tapShim_Event", true, false);
            if (!plat::isValid(event)) plat::sleep(500);
            continue;
        }
        if (plat::waitForEvent(event, plat::kInfinite) != plat::WaitResult::signaled) {
            plat::closeEvent(event);
            plat::sleep(500);
            continue;
        }
        playRequestedMacro();
        plat::resetEvent(event);
    }
}

std::once_flag g_threadStarted;

}  // namespace

void startPlaybackThread() {
    std::call_once(g_threadStarted, [] {
        try {
            std::thread(playbackThread).detach();
        } catch (const std::system_error&) {
            // No thread: playback cannot be triggered in this process; enabling goes on.
        }
    });
}

}  // namespace tapshim

using namespace tapshim;

extern "C" __attribute__((visibility("default"))) std::int32_t playbackMacro(
    const char16_t* path) {
    if (path == nullptr || path[0] == u'\0') return 0;
    writeTapShimLog("playbackMacro");
    MacroSharedState* state = sharedState();
    if (state == nullptr) return 0;
    storePath(state->playPath, path);
    plat::Event event = plat::createEvent(u"tapShim_Event", true, false);
    if (plat::isValid(event)) {
        plat::setEvent(event);
        plat::closeEvent(event);
    }
    return 1;
}
