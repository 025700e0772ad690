#include "ipxudp/ipx_address.h"

#include <cstring>

#include "frame/socket_numbers.h"

namespace nvx::ipx {

bool NodeToIpv4(const uint8_t node[6], uint32_t* addr_net) {
    static constexpr uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (std::memcmp(node, kBroadcast, 6) != 0 && (node[0] != 0 || node[1] != 0)) return false;
    std::memcpy(addr_net, node + 2, 4);
    return true;
}

void Ipv4ToNode(uint32_t addr_net, uint8_t node[6]) {
    node[0] = node[1] = 0;
    std::memcpy(node + 2, &addr_net, 4);
}

bool ToUdp(const SockAddr16& ipx, SockAddr16* udp) {
    uint32_t addr;
    if (!NodeToIpv4(ipx.bytes + 6, &addr)) return false;
    *udp = SockAddr16{};
    udp->set_family(kFamilyIpv4);
    udp->set_port_net(ipx.ipx_socket_net());
    udp->set_addr_net(addr);
    return true;
}

SockAddr16 ToSockAddr(const IpxAddress& a) {
    SockAddr16 s;
    s.set_family(NVX_AF_IPX);
    std::memcpy(s.bytes + 2, a.network, 4);
    std::memcpy(s.bytes + 6, a.node, 6);
    std::memcpy(s.bytes + 12, a.socket, 2);
    return s;
}

IpxAddress FromSockAddr(const SockAddr16& ipx) {
    IpxAddress a;
    std::memcpy(a.network, ipx.bytes + 2, 4);
    std::memcpy(a.node, ipx.bytes + 6, 6);
    std::memcpy(a.socket, ipx.bytes + 12, 2);
    return a;
}

IpxAddress FromUdp(const SockAddr16& udp) {
    IpxAddress a{};
    Ipv4ToNode(udp.addr_net(), a.node);
    std::memcpy(a.socket, udp.bytes + 2, 2);
    return a;
}

}  // namespace nvx::ipx
