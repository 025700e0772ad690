// Checks of the address and length arguments made before a call, so that a short
// length fails the same way on Windows and on every host that runs the DLL (Wine
// fills what fits, and a receive or accept would already have taken its datagram
// or connection).
#include "frame/win32/winsys.h"

namespace nvx::os::win32 {
namespace {

// Bytes of a whole address of the family; 0 where addresses vary in length.
int AddressSize(int family) {
    switch (family) {
        case AF_INET:
            return static_cast<int>(sizeof(sockaddr_in));
        case AF_INET6:
            return static_cast<int>(sizeof(sockaddr_in6));
        default:
            return 0;
    }
}

}  // namespace

int FailWith(int code) {
    WSASetLastError(code);
    return -1;
}

int CheckAddressOut(SOCKET s, const struct sockaddr* addr, const int* len) {
    if (!addr) return 0;
    if (!len || *len < 0) return FailWith(WSAEFAULT);
    if (*len >= AddressSize(AF_INET6)) return 0;
    // The socket's family, from its own address; a socket without one is left to
    // the call itself, which reports why.
    sockaddr_storage own = {};
    int own_len = sizeof(own);
    const int saved = WSAGetLastError();
    if (getsockname(s, reinterpret_cast<sockaddr*>(&own), &own_len) != 0) {
        WSASetLastError(saved);
        return 0;
    }
    return *len >= AddressSize(own.ss_family) ? 0 : FailWith(WSAEFAULT);
}

}  // namespace nvx::os::win32
