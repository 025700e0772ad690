// Opening, binding, connecting, accepting and closing sockets, with Winsock's
// behaviour where Linux differs.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "frame/platform.h"
#include "frame/posix/address_args.h"
#include "frame/posix/fail.h"
#include "frame/posix/socket_state.h"
#include "frame/posix/wait.h"

namespace nvx::os {
namespace {

using posix::FailFromErrno;
using posix::FailWith;
using posix::FdOf;

bool IsStreamSocket(int fd) {
    int type = 0;
    socklen_t size = sizeof type;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
}

bool IsNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

// A connect that a signal interrupted goes on in the kernel; calling connect again
// would fail with "already in progress", so wait for its outcome instead.
int FinishInterruptedConnect(int fd) {
    struct pollfd p {
        fd, POLLOUT, 0
    };
    if (posix::PollWithin(&p, 1, -1) < 0) return FailFromErrno();
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return FailFromErrno();
    if (error) return FailWith(error);
    posix::RemoveMark(fd, posix::kConnecting | posix::kWasReset);
    return 0;
}

}  // namespace

NVX_SOCKET Socket(int family, int type, int protocol) {
    // Family 6 is IPX to callers but NET/ROM to Linux: it never reaches the kernel.
    if (family == NVX_AF_IPX) return posix::FailSocketWith(EAFNOSUPPORT);
    const int fd = socket(family, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) return posix::FailSocketWith(errno);
    posix::ForgetSocket(fd);
    return static_cast<NVX_SOCKET>(fd);
}

int CloseSocket(NVX_SOCKET s) {
    const int fd = FdOf(s);
    if (fd < 0) return -1;
    // Closing alone leaves other threads blocked in a receive, accept or wait on the
    // socket; shutting down the receive side releases them and sends nothing, so
    // the close that follows keeps its graceful or abortive meaning.
    if (shutdown(fd, SHUT_RD) != 0 && errno != ENOTCONN) return FailFromErrno();
    posix::ForgetSocket(fd);
    if (close(fd) != 0 && errno != EINTR) return FailFromErrno();
    return 0;
}

int Shutdown(NVX_SOCKET s, int how) {
    const int fd = FdOf(s);
    if (fd < 0) return -1;
    return shutdown(fd, how) == 0 ? 0 : FailFromErrno();
}

int BindExclusive(NVX_SOCKET s, const struct sockaddr* addr, int len) {
    const int fd = FdOf(s);
    if (fd < 0) return -1;
    if (len < 0) return FailWith(EFAULT);
    return bind(fd, addr, static_cast<socklen_t>(len)) == 0 ? 0 : FailFromErrno();
}

int Bind(NVX_SOCKET s, const struct sockaddr* addr, int len) {
    const int fd = FdOf(s);
    if (fd < 0) return -1;
    // A restarted TCP service must be able to listen while its old connections sit
    // in TIME_WAIT, as on Windows. Never for datagram sockets: there the option would
    // let two sockets share a port.
    if (IsStreamSocket(fd)) {
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    return BindExclusive(s, addr, len);
}

int Listen(NVX_SOCKET s, int backlog) {
    const int fd = FdOf(s);
    if (fd < 0) return -1;
    return listen(fd, backlog) == 0 ? 0 : FailFromErrno();
}

NVX_SOCKET Accept(NVX_SOCKET s, struct sockaddr* addr, int* len) {
    const int fd = FdOf(s);
    if (fd < 0) return NVX_INVALID_SOCKET;
    if (posix::CheckAddressOut(fd, addr, len) != 0) return NVX_INVALID_SOCKET;
    // The accepted socket takes the listener's blocking mode, as on Windows.
    const int flags = SOCK_CLOEXEC | (IsNonBlocking(fd) ? SOCK_NONBLOCK : 0);
    socklen_t size = addr ? static_cast<socklen_t>(*len) : 0;
    int accepted;
    do {
        accepted = accept4(fd, addr, addr ? &size : nullptr, flags);
    } while (accepted < 0 && errno == EINTR);
    if (accepted < 0) return posix::FailSocketWith(errno);
    posix::ForgetSocket(accepted);
    if (addr) *len = static_cast<int>(size);
    return static_cast<NVX_SOCKET>(accepted);
}

int Connect(NVX_SOCKET s, const struct sockaddr* addr, int len) {
    const int fd = FdOf(s);
    if (fd < 0) return -1;
    if (len < 0) return FailWith(EFAULT);
    // Linux would take 0.0.0.0 for the local host.
    if (posix::IsAnyIpv4Destination(addr, len)) return FailWith(EADDRNOTAVAIL);
    if (connect(fd, addr, static_cast<socklen_t>(len)) != 0) {
        const int error = errno;
        if (error == EINTR) return FinishInterruptedConnect(fd);
        if (error != EINPROGRESS) return FailWith(error);
        // Remembered so that a failure shows as an exceptional condition (Select).
        posix::RemoveMark(fd, posix::kWasReset);
        posix::AddMark(fd, posix::kConnecting);
        return FailWith(error);
    }
    posix::RemoveMark(fd, posix::kConnecting | posix::kWasReset);
    return 0;
}

}  // namespace nvx::os
