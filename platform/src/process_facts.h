// Internal: what the identity rules (program_identity.h) read of a running process, from its
// /proc folder. The process may be hostile: each file is read with a bound, never through a
// link the process placed, never blocking, and all of one process (a pid reused meanwhile
// gives nothing rather than another program's files).
#pragma once
#include <cstdint>

#include "program_identity.h"

namespace plat {

// The facts of a process; exe is "" for a process that is gone or cannot be read.
ProcessFacts readProcessFacts(std::uint32_t processId);

}  // namespace plat
