// Guarded wrappers for creating, connecting and closing sockets: they fail at once
// while the library is not started and otherwise hand back the platform's result.
// Family 6 sockets belong to the IPX layer while it is switched on.
#include "frame/library.h"
#include "frame/platform.h"
#include "ipxudp/ipx_layer.h"
#include "nvx.h"
#include "sockets/owned_socket.h"

namespace nvx {

int CloseOwnedSocket(NVX_SOCKET s) {
    if (ipx::IsIpxSocket(s)) return ipx::Close(s);
    return os::CloseSocket(s);
}

OwnedSocket::~OwnedSocket() {
    if (!ok()) return;
    const int error = os::LastError();
    CloseOwnedSocket(s_);
    os::SetLastError(error);
}

}  // namespace nvx

using nvx::IsStarted;

extern "C" NVX_API NVX_SOCKET NVX_socket(int family, int type, int protocol) {
    if (!IsStarted()) return NVX_INVALID_SOCKET;
    if (family == NVX_AF_IPX && nvx::ipx::Enabled()) return nvx::ipx::Open(type, protocol);
    return nvx::os::Socket(family, type, protocol);
}

extern "C" NVX_API int NVX_closesocket(NVX_SOCKET s) {
    if (!IsStarted()) return -1;
    return nvx::CloseOwnedSocket(s);
}

extern "C" NVX_API int NVX_shutdown(NVX_SOCKET s, int how) {
    if (!IsStarted()) return -1;
    return nvx::os::Shutdown(s, how);
}

extern "C" NVX_API int NVX_bind(NVX_SOCKET s, const struct sockaddr* addr, int len) {
    if (!IsStarted()) return -1;
    if (nvx::ipx::IsIpxSocket(s)) return nvx::ipx::Bind(s, addr, len);
    return nvx::os::Bind(s, addr, len);
}

extern "C" NVX_API int NVX_listen(NVX_SOCKET s, int backlog) {
    if (!IsStarted()) return -1;
    return nvx::os::Listen(s, backlog);
}

extern "C" NVX_API NVX_SOCKET NVX_accept(NVX_SOCKET s, struct sockaddr* addr, int* len) {
    if (!IsStarted()) return NVX_INVALID_SOCKET;
    return nvx::os::Accept(s, addr, len);
}

extern "C" NVX_API int NVX_connect(NVX_SOCKET s, const struct sockaddr* addr, int len) {
    if (!IsStarted()) return -1;
    return nvx::os::Connect(s, addr, len);
}
