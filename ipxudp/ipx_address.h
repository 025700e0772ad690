// How the IPX layer maps IPX addresses (family 6 socket addresses) onto IPv4 UDP.
#pragma once

#include <cstdint>

#include "frame/sockaddr16.h"
#include "ipxudp/ipx_header.h"
#include "nvx.h"

namespace nvx::ipx {

// The IPv4 address (network order) of a node 00 00 A B C D, or of the broadcast node
// FF FF FF FF FF FF; false for any other node, which has no IPv4 counterpart.
bool NodeToIpv4(const uint8_t node[6], uint32_t* addr_net);
// The node 00 00 A B C D of an IPv4 address in network order.
void Ipv4ToNode(uint32_t addr_net, uint8_t node[6]);

// The IPv4 UDP address an IPX socket address stands for; false when its node has none.
bool ToUdp(const SockAddr16& ipx, SockAddr16* udp);
// The family 6 socket address of an IPX address.
SockAddr16 ToSockAddr(const IpxAddress& a);
// The IPX address of a family 6 socket address.
IpxAddress FromSockAddr(const SockAddr16& ipx);
// The IPX address a UDP address stands for: network 0, node 00 00 + IPv4, socket port.
IpxAddress FromUdp(const SockAddr16& udp);

}  // namespace nvx::ipx
