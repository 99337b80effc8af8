// The playback's own steps: the macro's application brought up from its profile, and the
// records fed into the system's touch callback on a schedule that neither drifts nor squashes
// the pauses after a stall.
#include "driver/play_steps.h"

#include <algorithm>
#include <new>

#include "driver/macro_file.h"
#include "driver/shared_state.h"
#include "plat/desktop.h"
#include "plat/files.h"
#include "plat/paths.h"
#include "plat/process.h"
#include "plat/registry.h"
#include "plat/text.h"
#include "plat/window.h"

namespace tapshim {
namespace {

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

}  // namespace

void logCut(std::string text) {
    if (text.size() > kLogTextRoom) text.resize(kLogTextRoom);
    writeTapShimLog(text);
}

std::optional<std::vector<std::uint8_t>> readFileBytes(const std::u16string& path) {
    plat::File file = plat::createFile(path, plat::Access::read, plat::Share::read,
                                       plat::Disposition::openExisting);
    if (!plat::isValid(file)) return std::nullopt;
    std::vector<std::uint8_t> bytes;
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
    if (!ok) bytes.clear();
    return bytes;
}

void openApp(const std::string& name) {
    // The name becomes part of a path inside the data folder; it may not leave it.
    if (!plat::isNameInFolder(name)) return;
    std::u16string profilePath = dataFolder() + u"\\keyWarden\\" + plat::toUtf16(name) + u".cfg";
    logCut("path:" + plat::toAnsi(profilePath));
    // Only a file that cannot be opened ends the step; an empty or unreadable one leaves the
    // three texts empty and the step goes on with them.
    std::optional<std::vector<std::uint8_t>> bytes = readFileBytes(profilePath);
    if (!bytes) return;
    ProfileIdentity identity = parseProfileIdentity(*bytes);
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

void playRecords(std::span<const std::uint8_t> bytes, std::size_t count,
                 const std::atomic<plat::TouchPanelCallback>& system) {
    count = std::min(count, bytes.size() / kRecordSize);
    // On a busy machine a woken thread waits its turn, up to milliseconds: for the length of
    // the playback this one goes first where the system lets it.
    plat::setThreadTimeCritical(true);
    // Due times in microseconds of the performance counter: the millisecond tick would put up
    // to a millisecond of error into every pause.
    std::uint64_t due = plat::queryPerformanceCounter();
    for (std::size_t i = 0; i < count; ++i) {
        MacroSample sample = decodeSample(bytes.data() + i * kRecordSize);
        if (i > 0) {
            due += std::uint64_t{sample.delayMs} * 1000u;
            plat::sleepUntil(due);
            // Late (a stalled callback, a slow wake-up): the pauses after this record count
            // from now, or they would all be cut short until the schedule caught up.
            std::uint64_t now = plat::queryPerformanceCounter();
            if (now > due + std::uint64_t{kLateSlackMs} * 1000u) due = now;
        }
        plat::TouchPanelCallback callback = system.load(std::memory_order_acquire);
        if (callback != nullptr) callback(sample.flags, sample.x, sample.y);
    }
    plat::setThreadTimeCritical(false);
}

}  // namespace tapshim
