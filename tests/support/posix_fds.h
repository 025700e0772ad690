// Descriptor helpers for tests that only make sense on POSIX hosts.
#pragma once

#include "nvx.h"

namespace nvx::test {

// Descriptors open in this process right now.
int CountOpenDescriptors();
// Raises the soft limit on open descriptors to at least n; false when not possible.
bool RaiseDescriptorLimit(int n);
// Moves the socket to a free descriptor number of at least at_least (the old number
// is closed). The new handle, or NVX_INVALID_SOCKET with the socket closed.
NVX_SOCKET MoveToDescriptorAtLeast(NVX_SOCKET s, int at_least);
// Whether the descriptor is marked close-on-exec.
bool IsCloseOnExec(NVX_SOCKET s);
// Whether the descriptor is in non-blocking mode.
bool IsNonBlocking(NVX_SOCKET s);

}  // namespace nvx::test
