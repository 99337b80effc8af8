// libFuzzer target: what sway's IPC socket may send. The byte stream is cut into framed
// messages; each payload is read as JSON and, as a tree or a window event, becomes the window
// list the toplevels' processes are matched against. Every message taken consumes exactly its
// frame, and a matched process is one of the listed windows'.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "json.h"
#include "sway_ipc.h"
#include "sway_windows.h"

using namespace plat::wayland;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string stream(reinterpret_cast<const char*>(data), size);
    std::vector<SwayWindow> windows;
    IpcMessage m;
    for (;;) {
        std::size_t before = stream.size();
        IpcDecode d = takeIpcMessage(stream, m);
        if (d != IpcDecode::complete) break;
        if (before - stream.size() != 14 + m.payload.size()) std::abort();
        auto value = parseJson(m.payload);
        if (!value) continue;
        if (m.type & kIpcEventBit) applyWindowEvent(windows, *value);
        else windows = windowsOfTree(*value);
    }
    // The whole input as one reply, too: the reader must not care about framing.
    if (auto value = parseJson(std::string_view(reinterpret_cast<const char*>(data), size))) {
        auto more = windowsOfTree(*value);
        windows.insert(windows.end(), more.begin(), more.end());
    }
    for (const SwayWindow& w : windows) {
        std::uint32_t pid = matchProcessId(windows, w.appId, w.title, w.focused);
        bool listed = pid == 0;
        for (const SwayWindow& x : windows) listed = listed || x.pid == pid;
        if (!listed) std::abort();
    }
    return 0;
}
