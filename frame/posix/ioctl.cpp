// ioctlsocket: only the commands whose argument is one 32-bit value, as Winsock has
// them. Passing any other command on would let a device ioctl write past the
// caller's 4-byte argument.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>

#include "frame/platform.h"
#include "frame/posix/fail.h"

namespace nvx::os {
namespace {

using posix::FailFromErrno;
using posix::FailWith;

int SetNonBlocking(int fd, uint32_t* arg) {
    int on = *arg != 0;
    return ioctl(fd, FIONBIO, &on) == 0 ? 0 : FailFromErrno();
}

int BytesWaiting(int fd, uint32_t* arg) {
    int count = 0;
    if (ioctl(fd, FIONREAD, &count) != 0) return FailFromErrno();
    *arg = static_cast<uint32_t>(count);
    return 0;
}

// Winsock answers true when no urgent data waits (inline or not); Linux answers
// whether the next byte is the urgent one. The kernel signals waiting urgent data
// with POLLPRI until it has been read, which is exactly Winsock's question.
int NoUrgentDataWaits(int fd, uint32_t* arg) {
    int at_mark = 0;
    if (ioctl(fd, SIOCATMARK, &at_mark) != 0) return FailFromErrno();
    struct pollfd p {
        fd, POLLPRI, 0
    };
    if (poll(&p, 1, 0) < 0) return FailFromErrno();
    *arg = (p.revents & POLLPRI) ? 0u : 1u;
    return 0;
}

}  // namespace

int IoctlSocket(NVX_SOCKET s, int cmd, uint32_t* arg) {
    const int fd = posix::FdOf(s);
    if (fd < 0) return -1;
    if (!arg) return FailWith(EFAULT);
    switch (static_cast<unsigned long>(static_cast<unsigned>(cmd))) {
        case FIONBIO:
            return SetNonBlocking(fd, arg);
        case FIONREAD:
            return BytesWaiting(fd, arg);
        case SIOCATMARK:
            return NoUrgentDataWaits(fd, arg);
        default:
            return FailWith(EINVAL);
    }
}

}  // namespace nvx::os
