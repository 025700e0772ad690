// Starting and stopping Winsock, and the calling thread's last socket error.
#include "frame/win32/winsys.h"

namespace nvx::os {

int StartSockets(uint8_t major, uint8_t minor, uint16_t* granted) {
    WSADATA data = {};
    const WORD wanted = static_cast<WORD>(major | (minor << 8));
    const int rc = WSAStartup(wanted, &data);
    if (granted) *granted = rc == 0 ? data.wVersion : 0;
    return rc;
}

int StopSockets() {
    return WSACleanup() == 0 ? 0 : -1;
}

int LastError() {
    return WSAGetLastError();
}

void SetLastError(int code) {
    WSASetLastError(code);
}

}  // namespace nvx::os
