// Values and datagrams as the shared port's wire carries them, spelled out byte by
// byte so that the tests do not lean on the byte-order code they check.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace nvx::sptest {

// A network-order IPv4 address from its four bytes, as a socket address holds it.
inline uint32_t NetAddr(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t bytes[4] = {a, b, c, d};
    uint32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}

// A port given in host order, in network order.
inline uint16_t NetPort(uint16_t host) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(host >> 8), static_cast<uint8_t>(host)};
    uint16_t v;
    std::memcpy(&v, bytes, 2);
    return v;
}

// A network-order port back in host order.
inline uint16_t HostPort(uint16_t net) {
    uint8_t bytes[2];
    std::memcpy(bytes, &net, 2);
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// A port or length in host order as its two wire bytes, high byte first.
inline std::vector<uint8_t> Big16(uint16_t v) {
    return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// The header of a datagram relayed from 192.168.1.20:161, with the length field
// given; type 4 marks a relay, another type makes the same bytes something else.
inline std::vector<uint8_t> RelayHeaderBytes(uint16_t length_field, uint8_t type = 0x04) {
    return {type,
            0x00,
            0x00,
            0x00,
            0xC0,
            0xA8,
            0x01,
            0x14,
            0x00,
            0xA1,
            static_cast<uint8_t>(length_field >> 8),
            static_cast<uint8_t>(length_field)};
}

// A control message from a binder on 127.0.0.1: type, address, zero, notice port and
// data port, the ports given in host order.
inline std::vector<uint8_t> ControlBytes(uint8_t type, uint16_t notice, uint16_t data) {
    return {type,
            127,
            0,
            0,
            1,
            0,
            static_cast<uint8_t>(notice >> 8),
            static_cast<uint8_t>(notice),
            static_cast<uint8_t>(data >> 8),
            static_cast<uint8_t>(data)};
}

}  // namespace nvx::sptest
