#include "sharedport/udp.h"

#include "frame/platform.h"
#include "frame/socket_numbers.h"
#include "sockets/byte_order.h"
#include "sockets/owned_socket.h"

namespace nvx {
namespace {

constexpr int kAddrLen = static_cast<int>(sizeof(SockAddr16));

}  // namespace

uint32_t LoopbackAddrNet() {
    static const uint32_t addr = HostToNet32(0x7F000001u);
    return addr;
}

SockAddr16 Ipv4Addr(uint32_t addr_net, uint16_t port_net) {
    SockAddr16 a;
    a.set_family(kFamilyIpv4);
    a.set_addr_net(addr_net);
    a.set_port_net(port_net);
    return a;
}

NVX_SOCKET OpenUdpSocket(int protocol) {
    return os::Socket(kFamilyIpv4, kTypeDatagram, protocol);
}

void CloseUdpSocket(NVX_SOCKET* s) {
    if (*s == NVX_INVALID_SOCKET) return;
    CloseOwnedSocket(*s);
    *s = NVX_INVALID_SOCKET;
}

void MakeNonBlocking(NVX_SOCKET s) {
    uint32_t on = 1;
    os::IoctlSocket(s, os::Consts().cmd_fionbio, &on);
}

uint16_t BoundPortNet(NVX_SOCKET s) {
    SockAddr16 addr;
    int len = kAddrLen;
    if (os::GetSockName(s, addr.sa(), &len) != 0) return 0;
    return addr.port_net();
}

bool SendByte(NVX_SOCKET s, uint8_t byte, uint32_t addr_net, uint16_t port_net) {
    const SockAddr16 to = Ipv4Addr(addr_net, port_net);
    return os::SendTo(s, &byte, 1, 0, to.sa(), kAddrLen) == 1;
}

bool ReadDatagram(NVX_SOCKET s, uint8_t* buf, int room, SockAddr16* from, int* len) {
    int from_len = kAddrLen;
    *len = os::RecvFrom(s, buf, room, 0, from->sa(), &from_len);
    return *len >= 0;
}

}  // namespace nvx
