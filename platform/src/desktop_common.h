// Internal: the parts of plat/desktop.h that do not depend on the session, shared by its
// backends.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

// A class name or title cut to maxChars UTF-16 units, never leaving half a surrogate pair.
std::u16string cutText(std::u16string text, std::size_t maxChars);
// The program of a running process as its user means it (program_identity.h: the script of an
// interpreter, the application of a sandbox or bundle, else /proc/PID/exe, a program replaced
// on disk still counting as itself); empty for 0 and for a process that is gone.
std::u16string processModuleFileName(std::uint32_t processId);

}  // namespace plat
