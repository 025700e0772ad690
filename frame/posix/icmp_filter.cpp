// On Linux a raw ICMP socket also receives the echo requests the host sends to its
// own addresses, its own request included; the kernel's type filter drops them
// before they are queued, so that a probe of a local address waits for the reply.
#include <linux/icmp.h>
#include <sys/socket.h>

#include "frame/platform.h"
#include "frame/posix/fail.h"

namespace nvx::os {

int FilterEchoRequests(NVX_SOCKET s) {
    icmp_filter filter{};
    filter.data = 1u << ICMP_ECHO;  // a set bit drops that message type
    const int fd = posix::FdOf(s);
    if (fd < 0) return -1;
    if (setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter) != 0)
        return posix::FailFromErrno();
    return 0;
}

}  // namespace nvx::os
