// Internal: starting host programs without a shell. Implemented in process.cpp.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat::detail {

// Starts program with argv (argv[0] included) as a detached process: it is never a zombie of
// ours and inherits none of our descriptors. searchPath looks the program up on PATH when it
// has no "/". Returns the new process id, 0 when the program could not be started.
std::uint32_t spawnDetached(const std::string& program, const std::vector<std::string>& argv,
                            bool searchPath);

// A value of HKLM\Platform as text; empty when unset. The first form tells whether it is set.
bool platformSetting(std::u16string_view name, std::u16string& text);
std::u16string platformSetting(std::u16string_view name);

// Splits a configured command at blanks (no quoting, no shell).
std::vector<std::string> splitWords(const std::string& command);

// A regular file this process may execute.
bool isExecutableFile(const std::string& path);

// The first executable file named name on PATH; empty when none.
std::string findOnPath(const std::string& name);

}  // namespace plat::detail
