// Guarded wrappers for options, names and the last error code.
#include "frame/library.h"
#include "frame/platform.h"
#include "ipxudp/ipx_layer.h"
#include "nvx.h"

using nvx::IsStarted;

extern "C" NVX_API int NVX_getsockopt(NVX_SOCKET s, int level, int option, void* value, int* len) {
    if (!IsStarted()) return -1;
    return nvx::os::GetSockOpt(s, level, option, value, len);
}

extern "C" NVX_API int NVX_setsockopt(NVX_SOCKET s, int level, int option, const void* value,
                                      int len) {
    if (!IsStarted()) return -1;
    return nvx::os::SetSockOpt(s, level, option, value, len);
}

extern "C" NVX_API int NVX_getpeername(NVX_SOCKET s, struct sockaddr* addr, int* len) {
    if (!IsStarted()) return -1;
    return nvx::os::GetPeerName(s, addr, len);
}

extern "C" NVX_API int NVX_getsockname(NVX_SOCKET s, struct sockaddr* addr, int* len) {
    if (!IsStarted()) return -1;
    if (nvx::ipx::IsIpxSocket(s)) return nvx::ipx::GetSockName(s, addr, len);
    return nvx::os::GetSockName(s, addr, len);
}

extern "C" NVX_API int NVX_getlasterror(void) {
    if (!IsStarted()) return -1;
    return nvx::os::LastError();
}

extern "C" NVX_API int NVX_gethostname(char* name, int len) {
    if (!IsStarted()) return -1;
    if (!name || len <= 0) return -1;
    return nvx::os::GetHostName(name, len);
}
