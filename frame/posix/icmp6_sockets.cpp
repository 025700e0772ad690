// ICMPv6 echo sockets for the list probe. A raw ICMPv6 socket is handed every ICMPv6
// message of the host (neighbour discovery included); the kernel's type filter keeps
// all but echo replies out, and a socket filter those of other identifiers, so that
// many probes at once cannot fill each other's receive queues.
#include <linux/filter.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "frame/platform.h"
#include "frame/posix/fail.h"
#include "frame/posix/socket_filter.h"

namespace nvx::os {
namespace {

int KeepOnlyEchoReplies(int fd) {
    struct icmp6_filter filter;
    ICMP6_FILTER_SETBLOCKALL(&filter);
    ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter);
    if (setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter) != 0)
        return posix::FailFromErrno();
    return 0;
}

int KeepOnlyIdentifier(int fd, uint16_t identifier) {
    // A raw ICMPv6 socket's filter sees the message from its ICMPv6 header on.
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu),  // keep the whole datagram
        BPF_STMT(BPF_RET | BPF_K, 0),            // drop it
    };
    return posix::AttachSocketFilter(fd, code, sizeof code / sizeof code[0]);
}

}  // namespace

NVX_SOCKET OpenIcmp6RawSocket(uint16_t identifier) {
    const NVX_SOCKET s = Socket(AF_INET6, SOCK_RAW, IPPROTO_ICMPV6);
    if (s == NVX_INVALID_SOCKET) return s;
    const int fd = posix::FdOf(s);
    if (KeepOnlyEchoReplies(fd) != 0 || KeepOnlyIdentifier(fd, identifier) != 0) {
        const int error = LastError();
        CloseSocket(s);
        return posix::FailSocketWith(error);
    }
    return s;
}

NVX_SOCKET OpenIcmp6DatagramSocket() {
    return Socket(AF_INET6, SOCK_DGRAM, IPPROTO_ICMPV6);
}

}  // namespace nvx::os
