#include "ipxudp/ipx_header.h"

#include <cstring>

namespace nvx {
namespace {

void PutAddress(uint8_t* out, const IpxAddress& a) {
    std::memcpy(out, a.network, 4);
    std::memcpy(out + 4, a.node, 6);
    std::memcpy(out + 10, a.socket, 2);
}

void GetAddress(const uint8_t* in, IpxAddress* a) {
    std::memcpy(a->network, in, 4);
    std::memcpy(a->node, in + 4, 6);
    std::memcpy(a->socket, in + 10, 2);
}

}  // namespace

void WriteIpxHeader(uint8_t out[kIpxHeaderSize], const IpxHeader& h) {
    out[0] = out[1] = 0xFF;
    out[2] = static_cast<uint8_t>(h.length >> 8);
    out[3] = static_cast<uint8_t>(h.length & 0xFF);
    out[4] = h.transport_control;
    out[5] = h.packet_type;
    PutAddress(out + 6, h.destination);
    PutAddress(out + 18, h.source);
}

bool ReadIpxHeader(const uint8_t* data, size_t len, bool cut, IpxHeader* h) {
    if (len < kIpxHeaderSize || data[0] != 0xFF || data[1] != 0xFF) return false;
    h->length = static_cast<uint16_t>(data[2] << 8 | data[3]);
    if (cut ? h->length <= len : h->length != len) return false;
    h->transport_control = data[4];
    h->packet_type = data[5];
    GetAddress(data + 6, &h->destination);
    GetAddress(data + 18, &h->source);
    return true;
}

}  // namespace nvx
