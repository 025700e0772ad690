// Senders for scripted datagrams: loopback addresses (which the shared port trusts),
// the edges of 127.0.0.0/8, and addresses off the host.
#pragma once

#include <cstdint>

#include "nvx.h"
#include "support/fuzz_input.h"
#include "support/scripted_receive.h"

namespace nvx::fuzz {

inline uint32_t Ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return NVX_htonl(static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 |
                     static_cast<uint32_t>(c) << 8 | d);
}

// An IPv4 address (network order) chosen by one byte and, for some, three more.
inline uint32_t PickAddress(FuzzInput& in) {
    switch (in.Byte() % 8) {
        case 0:
        case 1:
        case 2:
            return Ipv4(127, 0, 0, 1);
        case 3:
            return Ipv4(127, in.Byte(), in.Byte(), in.Byte());
        case 4:
            return Ipv4(126, 255, 255, 255);
        case 5:
            return Ipv4(128, 0, 0, 1);
        case 6:
            return Ipv4(192, 168, 1, 20);
        default:
            return Ipv4(in.Byte(), in.Byte(), in.Byte(), in.Byte());
    }
}

inline bool IsLoopback(uint32_t addr_net) {
    return (NVX_ntohl(addr_net) >> 24) == 127;
}

// A sender: an address and a port (network order).
inline SockAddr16 PickSender(FuzzInput& in) {
    const uint32_t addr = PickAddress(in);
    return Ipv4Addr(addr, in.U16());
}

}  // namespace nvx::fuzz
