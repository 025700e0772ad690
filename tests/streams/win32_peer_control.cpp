// clang-format off
#include <winsock2.h>
// clang-format on

#include "peer_control.h"

namespace nvx::test {

// Lingering switched on with a zero timeout makes closesocket drop unsent data and reset the
// connection instead of closing it in order. The option must therefore be set before the close.
void CloseWithReset(NVX_SOCKET s) {
    linger l{1, 0};
    ::setsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l),
                 sizeof l);
    ::closesocket(static_cast<SOCKET>(s));
}

// A size of zero or less leaves that buffer unchanged.
void SetKernelBuffers(NVX_SOCKET s, int send_bytes, int receive_bytes) {
    if (send_bytes > 0) {
        ::setsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_SNDBUF,
                     reinterpret_cast<const char*>(&send_bytes), sizeof send_bytes);
    }
    if (receive_bytes > 0) {
        ::setsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_RCVBUF,
                     reinterpret_cast<const char*>(&receive_bytes), sizeof receive_bytes);
    }
}

}  // namespace nvx::test
