// Sockets the list probe asks for beyond the plain socket calls. Winsock has no ICMP
// socket that an unprivileged caller may open: the list probe then uses SNMP.
#include "frame/win32/winsys.h"

namespace nvx::os {

NVX_SOCKET OpenIcmpDatagramSocket() {
    win32::FailWith(WSAESOCKTNOSUPPORT);
    return NVX_INVALID_SOCKET;
}

int SetReceiveBuffer(NVX_SOCKET s, int bytes) {
    return setsockopt(win32::Native(s), SOL_SOCKET, SO_RCVBUF,
                      reinterpret_cast<const char*>(&bytes), sizeof bytes) == 0
               ? 0
               : -1;
}

}  // namespace nvx::os
