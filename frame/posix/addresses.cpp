// The socket's own and its peer's address, and the host's name.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "frame/platform.h"
#include "frame/posix/address_args.h"
#include "frame/posix/fail.h"
#include "frame/posix/socket_state.h"

namespace nvx::os {
namespace {

using AddressQuery = int (*)(int, struct sockaddr*, socklen_t*);

int QueryAddress(AddressQuery query, NVX_SOCKET s, struct sockaddr* addr, int* len) {
    const int fd = posix::FdOf(s);
    if (fd < 0) return -1;
    if (!addr) return posix::FailWith(EFAULT);
    if (posix::CheckAddressOut(fd, addr, len) != 0) return -1;
    socklen_t size = static_cast<socklen_t>(*len);
    if (query(fd, addr, &size) != 0) return posix::FailFromErrno();
    *len = static_cast<int>(size);
    return 0;
}

}  // namespace

int GetSockName(NVX_SOCKET s, struct sockaddr* addr, int* len) {
    return QueryAddress(getsockname, s, addr, len);
}

int GetPeerName(NVX_SOCKET s, struct sockaddr* addr, int* len) {
    if (QueryAddress(getpeername, s, addr, len) != 0) return -1;
    // A peer means the connection stands: a pending connect has completed.
    posix::RemoveMark(static_cast<int>(s), posix::kConnecting);
    return 0;
}

int GetHostName(char* name, int len) {
    if (!name || len <= 0) return posix::FailWith(EFAULT);
    if (gethostname(name, static_cast<size_t>(len)) == 0) return 0;
    // A buffer too small is a bad length to Winsock, not a name too long.
    return posix::FailWith(errno == ENAMETOOLONG ? EFAULT : errno);
}

}  // namespace nvx::os
