/*
 * Works on the socket directly with POSIX calls, taking the library's handle as a file descriptor.
 */
#include <sys/socket.h>
#include <unistd.h>

#include "peer_control.h"

namespace nvx::test {

void CloseWithReset(NVX_SOCKET s) {
    // Has to be set before the close, which then discards unsent data and resets the connection.
    linger l{1, 0};
    ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(static_cast<int>(s));
}

void SetKernelBuffers(NVX_SOCKET s, int send_bytes, int receive_bytes) {
    if (send_bytes > 0) {
        ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_SNDBUF, &send_bytes, sizeof send_bytes);
    }
    if (receive_bytes > 0) {
        ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_RCVBUF, &receive_bytes,
                     sizeof receive_bytes);
    }
}

}  // namespace nvx::test
