#include "ipx_responder.h"

#include <cstring>

#include "ipxudp/ipx_header.h"

namespace nvx::test {

SockAddr16 IpxAddress(uint32_t network, const uint8_t (&node)[6], uint16_t socket_number) {
    SockAddr16 a;
    a.set_family(NVX_AF_IPX);
    for (int i = 0; i < 4; ++i) a.bytes[2 + i] = static_cast<uint8_t>(network >> (24 - 8 * i));
    std::memcpy(a.bytes + 6, node, 6);
    a.bytes[12] = static_cast<uint8_t>(socket_number >> 8);
    a.bytes[13] = static_cast<uint8_t>(socket_number & 0xFF);
    return a;
}

Bytes IpxFrame(const SockAddr16& source, const SockAddr16& dest, const Bytes& payload) {
    IpxHeader h{};
    h.length = static_cast<uint16_t>(payload.size() + kIpxHeaderSize);
    std::memcpy(&h.destination, dest.bytes + 2, 12);
    std::memcpy(&h.source, source.bytes + 2, 12);
    Bytes d(kIpxHeaderSize);
    WriteIpxHeader(d.data(), h);
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

SockAddr16 FrameSource(const Bytes& frame) {
    SockAddr16 a;
    a.set_family(NVX_AF_IPX);
    if (frame.size() >= kIpxHeaderSize) std::memcpy(a.bytes + 2, frame.data() + 18, 12);
    return a;
}

}  // namespace nvx::test
