// tapShim's log "\tapShim.log" in the root folder: always on, one line per message,
// "DD.MM,hh:mm:ss - " + message + CR LF. The file is opened without sharing for each line so
// lines of different processes never interleave; a line that meets another open is lost.
#include <cstdio>

#include "driver/shared_state.h"
#include "plat/files.h"
#include "plat/process.h"

namespace tapshim {

bool writeTapShimLog(std::string_view message) {
    plat::File file = plat::createFile(u"\\tapShim.log", plat::Access::write, plat::Share::none,
                                       plat::Disposition::openAlways);
    if (!plat::isValid(file)) return false;
    plat::seekToEnd(file);
    plat::LocalTime now = plat::getLocalTime();
    char prefix[40];
    int length = std::snprintf(prefix, sizeof prefix, "%02d.%02d,%02d:%02d:%02d - ", now.day,
                               now.month, now.hour, now.minute, now.second);
    std::size_t written = 0;
    plat::writeFile(file, prefix, static_cast<std::size_t>(length), &written);
    plat::writeFile(file, message.data(), message.size(), &written);
    plat::writeFile(file, "\r\n", 2, &written);
    plat::flushFile(file);
    plat::closeFile(file);
    return true;
}

}  // namespace tapshim
