// Socket options, addresses, the three single-value ioctl commands and the host name.
#include <cstring>

#include "frame/win32/winsys.h"

namespace nvx::os {
namespace {

// Large enough for every option value the library or its callers read.
constexpr int kOptionRoom = 256;

bool IsPendingError(int level, int option) {
    return level == SOL_SOCKET && option == SO_ERROR;
}

// Reads the value whole into room of our own, so that a length too small for it is
// refused instead of cut, whatever the host's getsockopt does with it.
int GetWhole(SOCKET s, int level, int option, void* value, int* len) {
    char room[kOptionRoom];
    int size = sizeof(room);
    if (getsockopt(s, level, option, room, &size) != 0) return -1;
    if (size > *len) return win32::FailWith(WSAEFAULT);
    std::memcpy(value, room, static_cast<size_t>(size));
    *len = size;
    return 0;
}

}  // namespace

int GetSockOpt(NVX_SOCKET s, int level, int option, void* value, int* len) {
    if (!value || !len || *len < 0) return win32::FailWith(WSAEFAULT);
    // Checked before the call, which would clear the error it reads.
    if (IsPendingError(level, option) && *len < static_cast<int>(sizeof(int))) {
        return win32::FailWith(WSAEFAULT);
    }
    if (*len < kOptionRoom) return GetWhole(win32::Native(s), level, option, value, len);
    return getsockopt(win32::Native(s), level, option, static_cast<char*>(value), len) == 0 ? 0
                                                                                            : -1;
}

int SetSockOpt(NVX_SOCKET s, int level, int option, const void* value, int len) {
    if (len < 0) return win32::FailWith(WSAEFAULT);
    return setsockopt(win32::Native(s), level, option, static_cast<const char*>(value), len) == 0
               ? 0
               : -1;
}

int GetPeerName(NVX_SOCKET s, struct sockaddr* addr, int* len) {
    if (!addr) return win32::FailWith(WSAEFAULT);
    if (win32::CheckAddressOut(win32::Native(s), addr, len) != 0) return -1;
    return getpeername(win32::Native(s), addr, len) == 0 ? 0 : -1;
}

int GetSockName(NVX_SOCKET s, struct sockaddr* addr, int* len) {
    if (!addr) return win32::FailWith(WSAEFAULT);
    if (win32::CheckAddressOut(win32::Native(s), addr, len) != 0) return -1;
    return getsockname(win32::Native(s), addr, len) == 0 ? 0 : -1;
}

int IoctlSocket(NVX_SOCKET s, int cmd, uint32_t* arg) {
    // Only the commands whose argument is one 32-bit value, as on every platform.
    const Constants& k = Consts();
    if (cmd != k.cmd_fionbio && cmd != k.cmd_fionread && cmd != k.cmd_siocatmark) {
        return win32::FailWith(WSAEINVAL);
    }
    if (!arg) return win32::FailWith(WSAEFAULT);
    u_long value = *arg;
    if (ioctlsocket(win32::Native(s), static_cast<long>(cmd), &value) != 0) return -1;
    *arg = static_cast<uint32_t>(value);
    return 0;
}

int GetHostName(char* name, int len) {
    return gethostname(name, len) == 0 ? 0 : -1;
}

}  // namespace nvx::os
