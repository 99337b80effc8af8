// The log writer shared by keyRouter and keyWarden. Each line is written under an exclusive
// open, so two programs logging at once never interleave inside a line; a line that meets the
// other program's open is lost instead.
#include "shared/log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "plat/files.h"
#include "plat/process.h"
#include "shared/settings.h"

namespace kw {

bool writeLog(std::string_view message) {
    auto zero = message.find('\0');
    if (zero != std::string_view::npos) message = message.substr(0, zero);
    if (!logging && (message.empty() || message[0] != '*')) return false;

    std::u16string path = installDir + u"\\keyWARDEN.log";
    plat::File file = plat::createFile(path, plat::Access::write, plat::Share::none,
                                       plat::Disposition::openAlways);
    if (!plat::isValid(file)) return false;
    plat::seekToEnd(file);

    plat::LocalTime now = plat::getLocalTime();
    char prefix[40];
    int prefixLength = std::snprintf(prefix, sizeof prefix, "%02d.%02d,%02d:%02d:%02d - ",
                                     now.day, now.month, now.hour, now.minute, now.second);
    if (prefixLength < 0 || prefixLength >= static_cast<int>(sizeof prefix)) prefixLength = 0;
    std::size_t written = 0;
    plat::writeFile(file, prefix, static_cast<std::size_t>(prefixLength), &written);
    plat::writeFile(file, message.data(), message.size(), &written);
    plat::writeFile(file, "\r\n", 2, &written);
    plat::flushFile(file);
    plat::closeFile(file);
    return true;
}

bool writeLogf(const char* format, ...) {
    char line[kMaxLogMessage + 1];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length < 0) return false;
    return writeLog(line);
}

}  // namespace kw
