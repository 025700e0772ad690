// Data transfer wrappers. Stream transfers refuse to run while the socket has an
// exceptional condition pending; none of them waits with a time limit of its own.
#include "sockets/transfer.h"

#include "frame/library.h"
#include "frame/platform.h"
#include "ipxudp/ipx_layer.h"
#include "nvx.h"
#include "sockets/exception_poll.h"

namespace nvx {

int SendDatagram(NVX_SOCKET s, const void* data, int len, int flags, const struct sockaddr* to,
                 int tolen) {
    if (ipx::IsIpxSocket(s)) return ipx::SendTo(s, data, len, flags, to, tolen);
    return os::SendTo(s, data, len, flags, to, tolen);
}

}  // namespace nvx

extern "C" NVX_API int NVX_send(NVX_SOCKET s, const void* data, int len, int flags) {
    if (!nvx::IsStarted()) return -1;
    const char* bytes = static_cast<const char*>(data);
    int sent = 0;
    while (sent < len) {
        // Bytes that already went out are reported even when the socket fails now:
        // a caller that retried after -1 would send them twice.
        if (!nvx::ExceptionPollPasses(s)) break;
        int n = nvx::os::Send(s, bytes + sent, len - sent, flags);
        if (n <= 0) break;
        sent += n;
    }
    return sent > 0 ? sent : -1;
}

extern "C" NVX_API int NVX_recv(NVX_SOCKET s, void* buf, int len, int flags) {
    if (!nvx::IsStarted()) return -1;
    if (!nvx::ExceptionPollPasses(s)) return -1;
    if (nvx::ipx::IsIpxSocket(s)) return nvx::ipx::RecvFrom(s, buf, len, flags, nullptr, nullptr);
    return nvx::os::Recv(s, buf, len, flags);
}

extern "C" NVX_API int _NVX_sendto(NVX_SOCKET s, const void* data, int len, int flags,
                                   const struct sockaddr* to, int tolen) {
    if (!nvx::IsStarted()) return -1;
    return nvx::SendDatagram(s, data, len, flags, to, tolen);
}

extern "C" NVX_API int NVX_recvfrom(NVX_SOCKET s, void* buf, int len, int flags,
                                    struct sockaddr* from, int* fromlen) {
    if (!nvx::IsStarted()) return -1;
    if (nvx::ipx::IsIpxSocket(s)) return nvx::ipx::RecvFrom(s, buf, len, flags, from, fromlen);
    return nvx::os::RecvFrom(s, buf, len, flags, from, fromlen);
}
