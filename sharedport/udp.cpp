#include "sharedport/udp.h"

#include "frame/platform.h"
#include "frame/socket_numbers.h"
#include "sockets/owned_socket.h"

namespace nvx {
namespace {

constexpr int kAddrLen = static_cast<int>(sizeof(SockAddr16));

}  // namespace

bool FillSharedPortAddr(const char* text, uint16_t port_host, SockAddr16* out) {
    return NVX_FillAddr(text, kFamilyIpv4, port_host, out->sa()) == 0;
}

NVX_SOCKET OpenUdpSocket(int protocol) {
    return NVX_socket(kFamilyIpv4, kTypeDatagram, protocol);
}

void CloseUdpSocket(NVX_SOCKET* s) {
    if (*s == NVX_INVALID_SOCKET) return;
    CloseOwnedSocket(*s);
    *s = NVX_INVALID_SOCKET;
}

void MakeNonBlocking(NVX_SOCKET s) {
    uint32_t on = 1;
    NVX_ioctlsocket(s, os::Consts().cmd_fionbio, &on, 4);
}

uint16_t BoundPortNet(NVX_SOCKET s) {
    SockAddr16 addr;
    int len = kAddrLen;
    if (NVX_getsockname(s, addr.sa(), &len) != 0) return 0;
    return addr.port_net();
}

int SendByte(NVX_SOCKET s, uint8_t byte, uint32_t addr_net, uint16_t port_net) {
    SockAddr16 to;
    if (!FillSharedPortAddr("0.0.0.0", 0, &to)) return -1;
    to.set_addr_net(addr_net);
    to.set_port_net(port_net);
    return _NVX_sendto(s, &byte, 1, 0, to.sa(), kAddrLen);
}

int ReadDatagram(NVX_SOCKET s, uint8_t* buf, int len, SockAddr16* from) {
    int from_len = kAddrLen;
    int n = NVX_recvfrom(s, buf, len, 0, from->sa(), &from_len);
    if (n < 0) {
        // Nothing waiting, too long, or an error the network reported: all the same here.
        (void)NVX_getlasterror();
        return 0;
    }
    return n;
}

}  // namespace nvx
