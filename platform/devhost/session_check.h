// The session check: prints what this session is and what works in it, with the one step
// that enables each missing capability (session_check.cpp).
#pragma once

namespace devhost {

// Prints the check on stdout; 0 when a session answered, 1 when none did.
int runSessionCheck();

}  // namespace devhost
