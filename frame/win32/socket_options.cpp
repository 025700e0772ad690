// Socket options, addresses, the three single-value ioctl commands and the host name.
#include "frame/win32/winsys.h"

namespace nvx::os {

int GetSockOpt(NVX_SOCKET s, int level, int option, void* value, int* len) {
    return getsockopt(win32::Native(s), level, option, static_cast<char*>(value), len) == 0 ? 0
                                                                                            : -1;
}

int SetSockOpt(NVX_SOCKET s, int level, int option, const void* value, int len) {
    return setsockopt(win32::Native(s), level, option, static_cast<const char*>(value), len) == 0
               ? 0
               : -1;
}

int GetPeerName(NVX_SOCKET s, struct sockaddr* addr, int* len) {
    return getpeername(win32::Native(s), addr, len) == 0 ? 0 : -1;
}

int GetSockName(NVX_SOCKET s, struct sockaddr* addr, int* len) {
    return getsockname(win32::Native(s), addr, len) == 0 ? 0 : -1;
}

int IoctlSocket(NVX_SOCKET s, int cmd, uint32_t* arg) {
    // Only the commands whose argument is one 32-bit value, as on every platform.
    const Constants& k = Consts();
    if (cmd != k.cmd_fionbio && cmd != k.cmd_fionread && cmd != k.cmd_siocatmark) {
        WSASetLastError(WSAEINVAL);
        return -1;
    }
    if (!arg) {
        WSASetLastError(WSAEFAULT);
        return -1;
    }
    u_long value = *arg;
    if (ioctlsocket(win32::Native(s), static_cast<long>(cmd), &value) != 0) return -1;
    *arg = static_cast<uint32_t>(value);
    return 0;
}

int GetHostName(char* name, int len) {
    return gethostname(name, len) == 0 ? 0 : -1;
}

}  // namespace nvx::os
