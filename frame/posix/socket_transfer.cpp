// Sending and receiving, with Winsock's reports where Linux's differ: no SIGPIPE,
// a datagram too long for the buffer is an error, and a reset stays a reset.
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

#include "frame/platform.h"
#include "frame/posix/address_args.h"
#include "frame/posix/fail.h"
#include "frame/posix/socket_state.h"
#include "frame/seam_store.h"

namespace nvx::os {
namespace {

using posix::FailWith;
using posix::FdOf;

// Linux reports a reset once and afterwards speaks of a broken pipe (send) or an
// orderly close (receive); Windows keeps reporting the reset. A reset that came
// while the peer's close was already known reads as a broken pipe on receive.
int FailTransfer(int fd, int error, bool receiving) {
    if (error == ECONNRESET || (receiving && error == EPIPE)) {
        posix::AddMark(fd, posix::kWasReset);
        return FailWith(ECONNRESET);
    }
    if (error == EPIPE && (posix::MarksOf(fd) & posix::kWasReset)) return FailWith(ECONNRESET);
    return FailWith(error);
}

int SendOnce(int fd, const void* data, int len, int flags, const struct sockaddr* to,
             socklen_t tolen) {
    ssize_t n;
    do {
        n = sendto(fd, data, static_cast<size_t>(len), flags | MSG_NOSIGNAL, to, tolen);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return FailTransfer(fd, errno, false);
    if (n > 0) posix::RemoveMark(fd, posix::kConnecting);
    return static_cast<int>(n);
}

int ReceiveOnce(int fd, void* buf, int len, int flags, struct sockaddr* from, int* fromlen) {
    struct iovec iov {
        buf, static_cast<size_t>(len)
    };
    struct msghdr msg {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_name = from;
    msg.msg_namelen = from ? static_cast<socklen_t>(*fromlen) : 0;
    ssize_t n;
    do {
        n = recvmsg(fd, &msg, flags);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return FailTransfer(fd, errno, true);
    if (from) *fromlen = static_cast<int>(msg.msg_namelen);
    // The datagram is gone (unless peeked) and the caller learns it was cut.
    if (msg.msg_flags & MSG_TRUNC) return FailWith(EMSGSIZE);
    if (n == 0 && (posix::MarksOf(fd) & posix::kWasReset)) return FailWith(ECONNRESET);
    if (n > 0) posix::RemoveMark(fd, posix::kConnecting);
    return static_cast<int>(n);
}

}  // namespace

int Send(NVX_SOCKET s, const void* data, int len, int flags) {
    return SendTo(s, data, len, flags, nullptr, 0);
}

int SendTo(NVX_SOCKET s, const void* data, int len, int flags, const struct sockaddr* to,
           int tolen) {
    const int fd = FdOf(s);
    if (fd < 0) return -1;
    if (len < 0 || tolen < 0) return FailWith(EINVAL);
    // Linux would deliver to the local host.
    if (posix::IsAnyIpv4Destination(to, tolen)) return FailWith(EADDRNOTAVAIL);
    return SendOnce(fd, data, len, flags, to, to ? static_cast<socklen_t>(tolen) : 0);
}

int Recv(NVX_SOCKET s, void* buf, int len, int flags) {
    return RecvFrom(s, buf, len, flags, nullptr, nullptr);
}

int RecvFrom(NVX_SOCKET s, void* buf, int len, int flags, struct sockaddr* from, int* fromlen) {
    const int fd = FdOf(s);
    if (fd < 0) return -1;
    if (len < 0) return FailWith(EINVAL);
    if (posix::CheckAddressOut(fd, from, fromlen) != 0) return -1;
    if (const ReceiveFn fn = seams::ReceiveFor(s)) return fn(s, buf, len, flags, from, fromlen);
    return ReceiveOnce(fd, buf, len, flags, from, fromlen);
}

}  // namespace nvx::os
