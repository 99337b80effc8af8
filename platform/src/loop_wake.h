// Internal: the descriptors a message loop sleeps on, for both session backends. One epoll
// set gathers them, so another event loop (Qt's) can watch the loop as a single descriptor;
// an eventfd in it carries posts and timer changes from any thread.
#pragma once
#include <sys/epoll.h>

#include <cstdint>

namespace plat {

// Adds fd to the set under tag, or renews its entry: a descriptor number can come back for a
// new connection. Nothing for -1.
void watchForWake(int epoll, int fd, std::uint32_t tag, std::uint32_t events = EPOLLIN);
// Wakes a loop asleep on the eventfd's set (nothing for -1), and takes the wake-ups back.
void signalWake(int eventFd);
void clearWakes(int eventFd);

// A logout ends the session's programs with SIGTERM (SIGHUP where their terminal goes): the
// loop whose eventfd this is then ends as if WM_QUIT had been posted, so the program ends
// through its own shutdown. The handlers only note the signal and wake the loop; a handler
// the program set itself is kept. Called by getMessage's wait and by connectionFd (another
// loop, Qt's, then learns of it from pumpMessages).
void quitOnSessionEnd(int eventFd);
// True once after such a signal came (the loop then posts WM_QUIT).
bool takeSessionEnd();

}  // namespace plat
