// UDP helpers for the send tests, over the library's own socket calls, beside the
// shared ones of support/net.h: addresses other than loopback (for tests inside a
// namespace of their own), received texts, the broadcast option.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "frame/sockaddr16.h"
#include "nvx.h"

namespace nvx::test {

// The IPv4 socket address a.b.c.d:port (usable before start-up).
inline SockAddr16 Ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
    SockAddr16 addr;
    addr.set_family(2);
    addr.set_port_net(NVX_htons(port));
    const uint8_t bytes[4] = {a, b, c, d};
    uint32_t net;
    std::memcpy(&net, bytes, 4);
    addr.set_addr_net(net);
    return addr;
}

// A UDP socket bound to addr (port 0 picks one); its port in *port. Invalid handle
// on failure.
NVX_SOCKET BoundUdp(SockAddr16 addr, uint16_t* port);
// Waits up to timeout_ms for one datagram: its text, or "" when none came.
std::string ReceiveText(NVX_SOCKET s, int timeout_ms);
// True when a datagram is waiting right now (it stays queued).
bool DatagramWaiting(NVX_SOCKET s);
// The socket's broadcast option: 1 on, 0 off, -1 when it cannot be read.
int BroadcastOption(NVX_SOCKET s);

}  // namespace nvx::test
