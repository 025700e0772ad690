// On Linux a raw ICMP socket also receives the echo requests the host sends to its
// own addresses, its own request included; the kernel's type filter drops them
// before they are queued, so that a probe of a local address waits for the reply.
//
// Every raw ICMP socket of the host is also handed every ICMP message the host
// receives, the replies to every other probe included. A socket filter that drops
// the echo replies carrying any other identifier keeps those out of the receive
// queue, so that many probes at once cannot overflow each other's queues.
#include <linux/filter.h>
#include <linux/icmp.h>
#include <sys/socket.h>

#include "frame/platform.h"
#include "frame/posix/fail.h"
#include "frame/posix/socket_filter.h"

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

int FilterEchoReplies(NVX_SOCKET s, uint16_t identifier, bool only_echo_replies) {
    // A raw IPv4 socket's filter sees the datagram from its IPv4 header on: X is set
    // to the header's length, then the ICMP type and identifier are read after it.
    // Echo replies with another identifier are dropped; any other message jumps to
    // "keep" or, with only_echo_replies, to "drop".
    const uint8_t other_type = only_echo_replies ? 3 : 2;
    sock_filter code[] = {
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_ECHOREPLY, 0, other_type),
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu),  // keep the whole datagram
        BPF_STMT(BPF_RET | BPF_K, 0),            // drop it
    };
    const int fd = posix::FdOf(s);
    if (fd < 0) return -1;
    return posix::AttachSocketFilter(fd, code, sizeof code / sizeof code[0]);
}

namespace posix {

int AttachSocketFilter(int fd, sock_filter* code, size_t count) {
    sock_fprog program{};
    program.len = static_cast<unsigned short>(count);
    program.filter = code;
    if (setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0)
        return FailFromErrno();
    return 0;
}

}  // namespace posix

}  // namespace nvx::os
