/*
 * Runs touchfeed with the samples as its standard input; exec replaces the shell, so the exit code
 * is touchfeed's own.
 */
#include "support/touch.h"

#include "support/device_root.h"
#include "support/process.h"

namespace kwtest {

int feedTouch(const std::string& folder, const std::string& lines, int timeoutMs) {
    std::string file = folder + "/feed.txt";
    writeHostFile(file, lines);
    Child c = spawn("/bin/sh", {"-c", "exec '" + binPath("touchfeed") + "' <'" + file + "'"});
    return waitExit(c, timeoutMs);
}

}  // namespace kwtest
