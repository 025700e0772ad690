// The 30-byte IPX header that the IPX-over-UDP layer puts in front of every datagram.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nvx {

constexpr size_t kIpxHeaderSize = 30;

// An IPX address as it sits in a socket address of family 6 (network, node, socket),
// every field in network byte order.
struct IpxAddress {
    uint8_t network[4];
    uint8_t node[6];
    uint8_t socket[2];
};

struct IpxHeader {
    uint16_t length;  // header and payload
    uint8_t transport_control;
    uint8_t packet_type;
    IpxAddress destination;
    IpxAddress source;
};

// Writes the header (checksum FFFF, no hops yet) into out.
void WriteIpxHeader(uint8_t out[kIpxHeaderSize], const IpxHeader& h);
// Reads a header from a received datagram of len bytes (cut: the datagram was longer
// than the buffer): false when it is shorter than a header, its checksum field is not
// FFFF or its length field disagrees with what arrived.
bool ReadIpxHeader(const uint8_t* data, size_t len, bool cut, IpxHeader* h);

}  // namespace nvx
