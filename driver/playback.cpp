// Macro playback: the export `playbackMacro`, which only stores the path and signals
// "tapShim_Event", and the driver host's playback thread, which reads the file, refuses a
// macro recorded in the other screen orientation, brings the macro's application to the
// front and feeds the records into the system's touch callback with their pauses.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "driver/macro_file.h"
#include "driver/shared_state.h"
#include "plat/desktop.h"
#include "plat/files.h"
#include "plat/messages.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "plat/window.h"

namespace tapshim {
namespace {

constexpr std::size_t kLogTextRoom = 199;  // log texts with names are cut to this

bool readWholeFile(const std::u16string& path, std::vector<std::uint8_t>& bytes) {
    plat::File file = plat::createFile(path, plat::Access::read, plat::Share::read,
                                       plat::Disposition::openExisting);
    if (!plat::isValid(file)) return false;
    std::int64_t size = plat::fileSize(file);
    bool ok = size > 0;
    try {
        if (ok) bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    std::size_t read = 0;
    if (ok) ok = plat::readFile(file, bytes.data(), bytes.size(), &read) && read == bytes.size();
    plat::closeFile(file);
    return ok;
}

void logCut(std::string text) {
    if (text.size() > kLogTextRoom) text.resize(kLogTextRoom);
    writeTapShimLog(text);
}

std::u16string dataFolder() {
    std::u16string folder;
    plat::RegKey key;
    if (plat::regOpenKey(plat::RegRoot::localMachine, u"Software\\Microsoft\\Windows CE Services",
                         key)) {
        plat::regGetString(key, u"FileSyncPath", folder, 200);
        plat::regCloseKey(key);
    }
    while (!folder.empty() && folder.back() == u'\0') folder.pop_back();
    return folder.empty() ? std::u16string(u"\\My Documents") : folder;
}

void bringToFront(plat::Window window) {
    plat::setForegroundWindow(window);
    plat::setFocus(window);
}

void openApp(const std::string& name) {
    // The name becomes part of a path inside the data folder; it may not leave it.
    if (!isSafeAppName(name)) return;
    std::u16string profilePath = dataFolder() + u"\\keyWarden\\" + plat::toUtf16(name) + u".cfg";
    logCut("path:" + plat::toAnsi(profilePath));
    std::vector<std::uint8_t> bytes;
    if (!readWholeFile(profilePath, bytes)) return;
    ProfileIdentity identity = parseProfileIdentity(bytes);
    logCut("title:" + identity.title + ", class:" + identity.className);

    std::u16string className = plat::toUtf16(identity.className);
    std::u16string title = plat::toUtf16(identity.title);
    bool named = !className.empty() && !title.empty();
    if (named) {
        plat::Window window = plat::findWindow(className, title);
        if (window != plat::kNoWindow) return bringToFront(window);
    }
    if (identity.path.empty()) {
        if (name.find("Today Screen") != std::string::npos ||
            name.find("Heute") != std::string::npos) {
            plat::Window desktop = plat::findWindow(u"DesktopExplorerWindow", u"Desktop");
            if (desktop != plat::kNoWindow) return bringToFront(desktop);
        }
    } else {
        plat::shellExecute(plat::toUtf16(identity.path), u"");
    }
    if (!named) return;
    for (int look = 0; look < 10; ++look) {
        if (plat::findWindow(className, title) != plat::kNoWindow) return;
        if (look < 9) plat::sleep(500);
    }
}

// Each pause runs from the previous record's due time, not from when its callback returned,
// so that the callbacks' own time does not add up over a long macro.
void playRecords(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    auto due = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        MacroSample sample = decodeSample(bytes.data() + i * kRecordSize);
        if (i > 0) {
            due += std::chrono::milliseconds(sample.delayMs);
            std::this_thread::sleep_until(due);
        }
        plat::TouchPanelCallback system =
            driverState().systemCallback.load(std::memory_order_acquire);
        if (system != nullptr) system(sample.flags, sample.x, sample.y);
    }
}

void playRequestedMacro() {
    MacroSharedState* state = sharedState();
    if (state == nullptr) return;
    std::vector<std::uint8_t> bytes;
    if (!readWholeFile(loadPath(state->playPath), bytes)) return;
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
    playRecords(bytes, info.recordCount);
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
