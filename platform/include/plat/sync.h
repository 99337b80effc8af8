// Named objects shared between processes, all per user (mode 0600) and per device root:
// mutexes (flock locks in the runtime folder), events (objects of the device host) and shared
// data segments (POSIX shared memory).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

struct Mutex {
    int fd = -1;
    std::string folder;  // the runtime folder its lock file lies in
};
inline bool isValid(const Mutex& m) { return m.fd >= 0; }
// CreateMutex with initial ownership. alreadyExists is set when another process holds it
// (the handheld's ERROR_ALREADY_EXISTS); the returned handle is then still valid and must be
// closed. Invalid handle when the mutex cannot be created at all.
Mutex createMutex(std::u16string_view name, bool& alreadyExists);
void closeMutex(Mutex& m);

// Named event of the device host: it exists while any handle to it is open. Without a running
// device host no handle can be had (invalid Event), so a signal simply goes nowhere.
struct Event {
    int fd = -1;
};
inline bool isValid(Event e) { return e.fd >= 0; }
Event createEvent(std::u16string_view name, bool manualReset, bool initialState);
bool setEvent(Event e);
bool resetEvent(Event e);
constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;
enum class WaitResult { signaled, timeout, failed };
// One thread at a time may wait on or use a given handle.
WaitResult waitForEvent(Event e, std::uint32_t timeoutMs);
void closeEvent(Event& e);

// A data segment of the given size shared by every process that opens the same name; zero
// when first created. Never freed while the process runs. Null on failure.
void* openSharedSegment(std::u16string_view name, std::size_t size);

// Removes from the runtime folders this process used whatever no process uses any more: locks
// nobody holds, segments without users, sockets of servers that have gone, and each folder
// once empty. What this or another process still uses stays.
void cleanRuntimeFolders();
// Ends this process's use of its shared segments (their memory stays mapped), then cleans as
// above. Runs by itself when the process exits normally; a program that ends with _exit
// calls it first.
void leaveRuntimeFolders();

}  // namespace plat
