// IPX over IPv4 UDP, because no current host has IPX any more. An IPX datagram socket
// is a UDP socket whose datagrams carry the 30-byte IPX header: the node 00 00 A B C D
// is the IPv4 host A.B.C.D (and FF FF FF FF FF FF the broadcast address), the IPX
// socket number is the UDP port, the network number travels in the header only.
// Off by default, since a real IPX node number would otherwise be read as an IPv4
// address; nodes that do not have that form are refused, never sent to.
#pragma once

#include <cstdint>

#include "ipxudp/ipx_table.h"
#include "nvx.h"

namespace nvx::ipx {

// The registry value (in the library's key) and the environment variable that switch
// the layer on: "Enable", "On", "True" or "1" in any letter case; anything else, or
// nothing, leaves it off. The environment variable, when set, wins.
constexpr const char* kRegistryValue = "IPXOverUDP";
constexpr const char* kEnvironmentVariable = "NVX_IPX_OVER_UDP";

void SetEnabled(bool on);
bool Enabled();
// Reads the setting (registry, then the environment) and switches the layer by it;
// every full start-up calls this before its protocol probe.
void ApplySetting();

// A datagram socket of protocol 1000 + packet type (1000 to 1255); invalid with the
// last error at "family not supported" for any other type or protocol.
NVX_SOCKET Open(int type, int protocol);
int Bind(NVX_SOCKET s, const struct sockaddr* addr, int len);
// Sends the payload behind its header: the payload's length, or -1.
int SendTo(NVX_SOCKET s, const void* data, int len, int flags, const struct sockaddr* to,
           int tolen);
// Receives one datagram without its header and reports the header's source as the
// sender (from may be null). A datagram without a valid header is delivered whole,
// from node 00 00 + its IPv4 sender, network 0, socket its UDP port. A datagram
// longer than len fails with "message too long", its first len bytes delivered.
int RecvFrom(NVX_SOCKET s, void* buf, int len, int flags, struct sockaddr* from, int* fromlen);
// The local address: network 0, node 00 00 + the local IPv4 address, the port.
int GetSockName(NVX_SOCKET s, struct sockaddr* addr, int* len);
// Closes the socket and forgets it.
int Close(NVX_SOCKET s);

}  // namespace nvx::ipx
