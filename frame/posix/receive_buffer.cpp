// A larger receive queue for a socket that must take bursts: SO_RCVBUFFORCE passes
// net.core.rmem_max where the process may, SO_RCVBUF takes what the limit allows.
#include <sys/socket.h>

#include "frame/platform.h"

namespace nvx::os {

void EnlargeReceiveBuffer(NVX_SOCKET s, int bytes) {
    if (SetSockOpt(s, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0) return;
    SetSockOpt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

}  // namespace nvx::os
