// The name of a device's address of either family, as the host cache answers it.
#include "addressing/host_cache.h"
#include "frame/error_codes.h"
#include "frame/library.h"
#include "frame/platform.h"
#include "nvx.h"

extern "C" NVX_API int NVX_ResolveAddrName(const NVX_SockAddrStorage* addr, char* name_buf,
                                           size_t name_size) {
    if (!nvx::IsStarted()) return -1;
    const auto& k = nvx::os::Consts();
    if (!addr || !name_buf || name_size == 0) {
        nvx::os::SetLastError(k.err_fault);
        return -1;
    }
    nvx::NetAddress a;
    if (!nvx::os::FromNative(reinterpret_cast<const struct sockaddr*>(addr),
                             nvx::os::kSockAddrStorageSize, &a)) {
        nvx::os::SetLastError(k.err_af_not_supported);
        return -1;
    }
    if (!nvx::ResolveAddressName(a, name_buf, name_size)) {
        nvx::os::SetLastError(nvx::kHostNotFound);
        return -1;
    }
    return 0;
}
