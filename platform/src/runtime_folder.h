// Internal: the life of the runtime folder's objects. Whoever creates an object there holds
// the folder with a shared lock until the object is made and locked; whoever removes one
// holds it exclusively. So a removal never meets an object half made, and the folder, once
// empty, goes without taking anything from a process that is about to use it.
#pragma once
#include <string>
#include <string_view>

namespace plat::detail {

// Remembers a folder runtimeDir() handed out; it is cleaned when the process ends.
void noteRuntimeFolder(const std::string& dir);

// The folder's descriptor holding the folder lock (flock operation), or -1 when the folder
// is gone or cannot be locked. Objects are then made with openat on that descriptor, which
// fails with ENOENT when the folder was removed meanwhile: callers then start again.
int lockFolder(const std::string& dir, int operation);
void unlockFolder(int folderFd);

// True when fd is owned by this user and open to nobody else.
bool isPrivate(int fd);

// Opens or creates (0600) a lock file in the locked folder and applies the flock operation.
// -1 when it cannot be had or is not private to this user (errno set).
int openLockFile(int folderFd, const std::string& name, int operation);

// The shared memory object of a segment named `name` (already made safe) in folder dir.
std::string segmentObjectName(const std::string& dir, const std::string& name);

// Ends this process's use of the segments it opened (their memory stays mapped), so that a
// clean can remove those it was the last user of, and removes the lock files of the mutexes
// it still holds. A segment whose folder has gone is removed at once: nobody can join it.
void endOwnUse();

// Removes from the folder what no process uses any more (locks nobody holds, segments
// without users, sockets of servers that have gone), and the folder when it is left empty.
void cleanFolder(const std::string& dir);

}  // namespace plat::detail
