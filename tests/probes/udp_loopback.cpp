#include "udp_loopback.h"

#include "frame/platform.h"
#include "support/loopback_sockets.h"

namespace nvx::test {

NVX_SOCKET BoundUdp(SockAddr16 a, uint16_t* port) {
    NVX_SOCKET s = NVX_socket(kFamilyInet, kTypeDatagram, 0);
    if (s == NVX_INVALID_SOCKET) return s;
    if (NVX_bind(s, a.sa(), static_cast<int>(sizeof a.bytes)) != 0) {
        CloseQuietly(&s);
        return s;
    }
    *port = BoundPort(s);
    return s;
}

std::string ReceiveText(NVX_SOCKET s, int timeout_ms) {
    if (!WaitReadable(s, timeout_ms)) return "";
    char buf[512];
    const int n = NVX_recvfrom(s, buf, static_cast<int>(sizeof buf), 0, nullptr, nullptr);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

bool DatagramWaiting(NVX_SOCKET s) {
    return WaitReadable(s, 0);
}

int BroadcastOption(NVX_SOCKET s) {
    int value = -1;
    int len = static_cast<int>(sizeof value);
    if (NVX_getsockopt(s, os::Consts().sol_socket, os::Consts().so_broadcast, &value, &len) != 0) {
        return -1;
    }
    return value != 0 ? 1 : 0;
}

}  // namespace nvx::test
