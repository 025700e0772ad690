// The two waits a stream makes on its socket, with the start-up guard of the socket
// wrappers: both fail with -1, setting no error code, while the library is stopped.
#pragma once

#include <cstdint>

#include "nvx.h"

namespace nvx {

// Waits up to ms milliseconds for the socket to be readable: 1 ready, 0 time-out,
// -1 failure.
int WaitReadable(NVX_SOCKET s, uint32_t ms);
// Polls without waiting for an exceptional condition (urgent data, a failed
// connection): 0 none pending, 1 pending, -1 failure.
int PollExceptional(NVX_SOCKET s);

}  // namespace nvx
