// What the tool needs from the operating system beyond the library: whether a stream
// is a terminal, Ctrl-C, a bounded wait on a socket, and the platform's advice for
// allowing raw sockets. One implementation per platform (terminal_posix.cpp,
// terminal_win32.cpp); nothing else in the tool includes a system header.
#pragma once

#include <string>

#include "nvx.h"

namespace nvx::tool {

bool StdoutIsTerminal();
bool StderrIsTerminal();

// From now on Ctrl-C (and a polite termination request, or the terminal going away)
// only sets a flag that InterruptRequested reports, so that a loop can end and release
// what it holds. Writing to a closed pipe then fails instead of ending the program.
void CatchInterrupt();
bool InterruptRequested();
// From now on a hang-up signal (SIGHUP), after CatchInterrupt, asks a daemon to read
// its files again instead of ending it; TakeReloadRequest tells of each request once.
// Windows has no such signal: nothing is asked there.
void CatchReload();
bool TakeReloadRequest();

// Waits at most timeout_ms for s to be readable: 1 readable, 0 time-out, -1 failure.
int WaitReadable(NVX_SOCKET s, int timeout_ms);

// Asks for a receive queue of about bytes on s, so that a burst of datagrams waits
// for the reader instead of being dropped: beyond the system's usual limit where the
// program may (Linux: as root), else as much as the limit allows. Best effort.
void EnlargeReceiveBuffer(NVX_SOCKET s, int bytes);

// One sentence telling this user how to let the program open raw (ICMP) sockets.
std::string RawSocketAdvice();

}  // namespace nvx::tool
