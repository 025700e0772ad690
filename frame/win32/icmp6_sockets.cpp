// ICMPv6 echo sockets for the list probe. Winsock has no ICMPv6 type filter and no
// socket filter: a raw ICMPv6 socket takes in every ICMPv6 message and the list probe
// matches replies itself. It has no ICMPv6 socket an unprivileged caller may open.
#include "frame/win32/winsys.h"

namespace nvx::os {

NVX_SOCKET OpenIcmp6RawSocket(uint16_t) {
    return Socket(AF_INET6, SOCK_RAW, IPPROTO_ICMPV6);
}

NVX_SOCKET OpenIcmp6DatagramSocket() {
    win32::FailWith(WSAESOCKTNOSUPPORT);
    return NVX_INVALID_SOCKET;
}

}  // namespace nvx::os
