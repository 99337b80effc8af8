// The common log file "installDir\keyWARDEN.log": one line per message, opened exclusively and
// closed again for every line.
#pragma once
#include <string_view>

namespace kw {

// Longest message a formatted line carries (the rest is cut).
inline constexpr std::size_t kMaxLogMessage = 259;

// Writes "dd.mm,hh:mm:ss - message\r\n". Skipped (false) while logging is off unless the
// message begins with "*"; false too when the file cannot be opened. The message ends at its
// first zero byte, if any.
bool writeLog(std::string_view message);

// printf-style convenience: formats at most kMaxLogMessage characters, then writeLog.
bool writeLogf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kw
