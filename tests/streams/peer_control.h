// What a test peer does that has no portable form: the socket options behind a
// connection reset and small kernel buffers.
#pragma once

#include "nvx.h"

namespace nvx::test {

// Closes a connected TCP socket so that the other end sees a reset, not an orderly
// end: linger on with a time of 0, then a plain close without shutting it down.
void CloseWithReset(NVX_SOCKET s);
// Sets the kernel's send and receive buffer sizes of a socket (0 leaves one as is).
void SetKernelBuffers(NVX_SOCKET s, int send_bytes, int receive_bytes);

}  // namespace nvx::test
