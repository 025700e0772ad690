// Failure reporting shared by the Linux side of the platform contract.
#pragma once

#include <cstdint>

#include "nvx.h"

namespace nvx::os::posix {

// Records errno as the calling thread's last error and returns -1.
int FailFromErrno();
// Records code as the calling thread's last error and returns -1.
int FailWith(int code);
// The same for calls that return a socket handle.
NVX_SOCKET FailSocketWith(int code);
// Maps a socket handle to its descriptor; -1 (with EBADF recorded) when no
// descriptor can have that number.
int FdOf(NVX_SOCKET s);

}  // namespace nvx::os::posix
