// The datagram send behind _NVX_sendto, for the library's own callers, which have
// passed the start-up guard already.
#pragma once

#include "nvx.h"

namespace nvx {

// Sends one datagram: through the IPX-over-UDP layer for its sockets, through the
// platform for every other. The bytes sent, or -1 with the platform's last error.
int SendDatagram(NVX_SOCKET s, const void* data, int len, int flags, const struct sockaddr* to,
                 int tolen);

}  // namespace nvx
