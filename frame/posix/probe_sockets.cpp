// Sockets the list probe asks for beyond the plain socket calls.
#include <netinet/in.h>
#include <sys/socket.h>

#include "frame/platform.h"
#include "frame/posix/fail.h"

namespace nvx::os {

NVX_SOCKET OpenIcmpDatagramSocket() {
    return Socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
}

int SetReceiveBuffer(NVX_SOCKET s, int bytes) {
    const int fd = posix::FdOf(s);
    if (fd < 0) return -1;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0) return 0;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0) return 0;
    return posix::FailFromErrno();
}

}  // namespace nvx::os
