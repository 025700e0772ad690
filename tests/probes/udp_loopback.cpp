#include "udp_loopback.h"

#include "frame/platform.h"

namespace nvx::test {

NVX_SOCKET BoundUdp(SockAddr16 a, uint16_t* port) {
    const NVX_SOCKET s = NVX_socket(kFamilyInet, kTypeDatagram, 0);
    if (s == NVX_INVALID_SOCKET) return s;
    int len = static_cast<int>(sizeof a.bytes);
    if (NVX_bind(s, a.sa(), len) != 0 || NVX_getsockname(s, a.sa(), &len) != 0) {
        NVX_closesocket(s);
        return NVX_INVALID_SOCKET;
    }
    *port = NVX_ntohs(a.port_net());
    return s;
}

std::string ReceiveText(NVX_SOCKET s, int timeout_ms) {
    NVX_fd_set rd;
    NVX_FD_ZERO(&rd);
    NVX_FD_SET(s, &rd);
    if (os::SelectMs(&rd, nullptr, nullptr, timeout_ms) <= 0) return "";
    char buf[512];
    const int n = NVX_recvfrom(s, buf, static_cast<int>(sizeof buf), 0, nullptr, nullptr);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

bool DatagramWaiting(NVX_SOCKET s) {
    NVX_fd_set rd;
    NVX_FD_ZERO(&rd);
    NVX_FD_SET(s, &rd);
    return os::SelectMs(&rd, nullptr, nullptr, 0) > 0;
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
