// One socket address of either IP family, as the paths that reach IPv6 devices carry
// it: the family, the address bytes, the port and, for IPv6, the scope (the interface
// a link-local address belongs to). Portable: the platform turns it into its own
// record (os::ToNative) and back (os::FromNative). The 16-byte records of
// frame/sockaddr16.h stay what the older calls take.
#pragma once

#include <cstdint>
#include <cstring>

namespace nvx {

// The same numbers as the public NVX_ADDRESS_* kinds.
enum class NetFamily : uint8_t { kNone = 0, kIpv4 = 1, kIpv6 = 2 };

inline constexpr int kIpv6Length = 16;

// True for the bytes of an IPv4-mapped IPv6 address (::ffff:a.b.c.d), which a
// dual-stack socket gives for an IPv4 peer.
inline bool IsIpv4Mapped(const uint8_t (&b)[16]) {
    static constexpr uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(b, kPrefix, sizeof kPrefix) == 0;
}

struct NetAddress {
    NetFamily family = NetFamily::kNone;
    uint16_t port_net = 0;   // network byte order
    uint32_t scope_id = 0;   // IPv6 only; 0 for none
    uint8_t bytes[16] = {};  // IPv4: the first four, network order

    static NetAddress Ipv4(uint32_t addr_net, uint16_t port_net) {
        NetAddress a;
        a.family = NetFamily::kIpv4;
        a.port_net = port_net;
        std::memcpy(a.bytes, &addr_net, 4);
        return a;
    }
    static NetAddress Ipv6(const uint8_t (&bytes)[16], uint32_t scope_id, uint16_t port_net) {
        NetAddress a;
        a.family = NetFamily::kIpv6;
        a.port_net = port_net;
        a.scope_id = scope_id;
        std::memcpy(a.bytes, bytes, sizeof a.bytes);
        return a;
    }

    bool is_ipv4() const { return family == NetFamily::kIpv4; }
    bool is_ipv6() const { return family == NetFamily::kIpv6; }
    uint32_t ipv4_net() const {
        uint32_t v;
        std::memcpy(&v, bytes, 4);
        return v;
    }
    // 0.0.0.0 or ::, which name no device.
    bool IsUnspecified() const {
        static constexpr uint8_t kZeros[16] = {};
        return std::memcmp(bytes, kZeros, is_ipv4() ? 4 : sizeof kZeros) == 0;
    }
    // The same host: family, bytes and scope (the port is not compared).
    bool SameHost(const NetAddress& o) const {
        const size_t n = is_ipv4() ? 4 : sizeof bytes;
        return family == o.family && scope_id == o.scope_id && std::memcmp(bytes, o.bytes, n) == 0;
    }
};

}  // namespace nvx
