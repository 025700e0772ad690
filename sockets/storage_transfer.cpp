// Datagrams to and from addresses of either IP family, in a record the size of the
// platform's sockaddr_storage, and the text of such an address.
#include <cstring>

#include "frame/library.h"
#include "frame/platform.h"
#include "ipxudp/ipx_layer.h"
#include "nvx.h"
#include "sockets/byte_order.h"
#include "sockets/inet6_text.h"

namespace {

static_assert(sizeof(NVX_SockAddrStorage) == nvx::os::kSockAddrStorageSize);

int Fail(int code) {
    nvx::os::SetLastError(code);
    return -1;
}

// The address in a caller's record; false for any other family.
bool Read(const NVX_SockAddrStorage* storage, nvx::NetAddress* out) {
    return storage && nvx::os::FromNative(reinterpret_cast<const struct sockaddr*>(storage),
                                          nvx::os::kSockAddrStorageSize, out);
}

}  // namespace

extern "C" NVX_API int NVX_sendtoStorage(NVX_SOCKET s, const void* data, int len, int flags,
                                         const NVX_SockAddrStorage* to) {
    if (!nvx::IsStarted()) return -1;
    const auto& k = nvx::os::Consts();
    if (nvx::ipx::IsIpxSocket(s)) return Fail(k.err_af_not_supported);
    nvx::NetAddress dest;
    if (!Read(to, &dest)) return Fail(to ? k.err_af_not_supported : k.err_fault);
    // Linux would deliver to the local host what Windows refuses.
    if (dest.IsUnspecified()) return Fail(k.err_addr_not_avail);
    nvx::os::SockAddrStorage native;
    const int tolen = nvx::os::ToNative(dest, &native);
    return nvx::os::SendTo(s, data, len, flags, native.sa(), tolen);
}

extern "C" NVX_API int NVX_recvfromStorage(NVX_SOCKET s, void* buf, int len, int flags,
                                           NVX_SockAddrStorage* from) {
    if (!nvx::IsStarted()) return -1;
    if (nvx::ipx::IsIpxSocket(s)) return Fail(nvx::os::Consts().err_af_not_supported);
    int fromlen = nvx::os::kSockAddrStorageSize;
    if (from) std::memset(from, 0, sizeof *from);
    return nvx::os::RecvFrom(s, buf, len, flags, reinterpret_cast<struct sockaddr*>(from),
                             from ? &fromlen : nullptr);
}

extern "C" NVX_API int NVX_FormatAddrStorage(const NVX_SockAddrStorage* addr, char* buf, int size,
                                             int* port) {
    nvx::NetAddress a;
    if (!buf || size < 1 || !Read(addr, &a)) return -1;
    nvx::FormatNetAddress(a, buf, static_cast<size_t>(size));
    if (port) *port = nvx::NetToHost16(a.port_net);
    return 0;
}
