// A larger receive queue for a socket that must take bursts.
#include "frame/platform.h"
#include "frame/win32/winsys.h"

namespace nvx::os {

void EnlargeReceiveBuffer(NVX_SOCKET s, int bytes) {
    SetSockOpt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

}  // namespace nvx::os
