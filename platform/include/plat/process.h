// Processes, libraries, time, the shell and the other system services the programs call.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "plat/types.h"

namespace plat {

// The program's whole command line after its name: the raw string when the platform started
// it, the arguments joined with blanks when a shell did. Call initCommandLine from main.
void initCommandLine(int argc, char** argv);
std::u16string getCommandLine();
// The running program's own host path.
std::string programPath();

// CreateProcess: the program is looked for as given, in \Windows, beside the running program,
// then on PATH (each also without ".exe"). The command line reaches the child whole.
// Returns the process id, 0 on failure.
std::uint32_t createProcess(std::u16string_view program, std::u16string_view commandLine);

// ShellExecuteEx: a ".lnk" shortcut (text "NN#target [arguments]") starts its target, a
// program starts, anything else is opened with the configured opener (HKLM\Platform
// "Opener", default xdg-open). False when nothing could be started.
bool shellExecute(std::u16string_view file, std::u16string_view parameters);

// LoadLibrary: "X.dll" is looked for as X.dll, X.so, libX.so beside the running program, then
// in \Windows (a path is used as given). "coredll.dll" is the platform itself.
using Module = void*;
Module loadLibrary(std::u16string_view name);
void* getProcAddress(Module module, const char* name);
void freeLibrary(Module module);

void sleep(std::uint32_t ms);
// Milliseconds since an arbitrary start, wrapping at 2^32.
std::uint32_t getTickCount();
// QueryPerformanceCounter at a frequency of one million: microseconds since an arbitrary
// start. sleepUntil waits until the counter reaches the value (at once when it has): for
// schedules finer than the millisecond tick.
std::uint64_t queryPerformanceCounter();
void sleepUntil(std::uint64_t counter);
// SetThreadPriority(THREAD_PRIORITY_TIME_CRITICAL), and back to normal with false, for the
// calling thread: it is woken at its due times without slack and served before ordinary
// threads where the system allows it. True when the scheduler took the priority.
bool setThreadTimeCritical(bool on);
// SetThreadPriority(THREAD_PRIORITY_IDLE) for the calling thread: from now on it runs only
// when no other thread wants the processor. True when the scheduler took the priority.
bool setThreadIdle();
LocalTime getLocalTime();

// SHGetSpecialFolderPath: 11 (Start Menu) is "\Windows\Start Menu"; empty for others.
constexpr int CSIDL_STARTMENU = 11;
std::u16string getSpecialFolderPath(int csidl);

// SystemParametersInfo(SPI_GETOEMINFO): HKLM\Platform "OEMInfo", empty when unset.
std::u16string getOemInfo();

// MessageBox with a caption; blocks until answered. Returns IDOK/IDYES/IDNO, 0 on failure.
int messageBox(std::u16string_view text, std::u16string_view caption, std::uint32_t flags);

// KernelIoControl(IOCTL_HAL_REBOOT): runs HKLM\Platform "RebootCommand" when one is
// configured; false otherwise.
bool softReset();

}  // namespace plat
