#include "udp_loopback.h"

#include "frame/platform.h"
#include "support/net.h"

namespace nvx::test {

NVX_SOCKET BoundUdp(SockAddr16 a, uint16_t* port) {
    Socket s(NVX_socket(kInet, kDatagram, 0));
    if (!s.valid() || NVX_bind(s.get(), a.sa(), static_cast<int>(sizeof a.bytes)) != 0) {
        return NVX_INVALID_SOCKET;
    }
    *port = PortOf(s.get());
    return s.Release();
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
