#include "frame/posix/address_args.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "frame/posix/fail.h"

namespace nvx::os::posix {
namespace {

// Bytes of a whole address of the family; 0 where addresses vary in length.
int AddressSize(int family) {
    switch (family) {
        case AF_INET:
            return static_cast<int>(sizeof(struct sockaddr_in));
        case AF_INET6:
            return static_cast<int>(sizeof(struct sockaddr_in6));
        default:
            return 0;
    }
}

}  // namespace

int CheckAddressOut(int fd, const struct sockaddr* addr, const int* len) {
    if (!addr) return 0;
    if (!len || *len < 0) return FailWith(EFAULT);
    // Room for the longest whole address fits any family: no need to ask the socket
    // (a system call per receive).
    if (*len >= AddressSize(AF_INET6)) return 0;
    int family = 0;
    socklen_t size = sizeof family;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &family, &size) != 0) return FailFromErrno();
    if (*len < AddressSize(family)) return FailWith(EFAULT);
    return 0;
}

bool IsAnyIpv4Destination(const struct sockaddr* addr, int len) {
    constexpr int kAddrEnd = static_cast<int>(offsetof(struct sockaddr_in, sin_addr) + 4);
    if (!addr || len < kAddrEnd || addr->sa_family != AF_INET) return false;
    struct sockaddr_in in {};
    std::memcpy(&in, addr, static_cast<size_t>(kAddrEnd));
    return in.sin_addr.s_addr == htonl(INADDR_ANY);
}

}  // namespace nvx::os::posix
