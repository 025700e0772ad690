// The conversions between NetAddress and a host's socket records, written once for
// both platform folders. Both hosts lay out their IPv4 and IPv6 records with the
// same field names (sin_*, sin6_*), so each platform file instantiates these with
// its own record types and family numbers, and keeps only its own calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/platform.h"

namespace nvx::os {

template <typename In4, typename In6, int kInet4, int kInet6>
struct NativeRecords {
    using Family = decltype(In4{}.sin_family);

    static int NativeFamily(NetFamily family) {
        switch (family) {
            case NetFamily::kIpv4:
                return kInet4;
            case NetFamily::kIpv6:
                return kInet6;
            default:
                return -1;
        }
    }

    static int ToNative(const NetAddress& a, SockAddrStorage* out) {
        if (a.is_ipv4()) {
            In4 in{};
            in.sin_family = kInet4;
            in.sin_port = a.port_net;
            std::memcpy(&in.sin_addr, a.bytes, 4);
            std::memcpy(out->bytes, &in, sizeof in);
            return static_cast<int>(sizeof in);
        }
        if (a.is_ipv6()) {
            In6 in6{};
            in6.sin6_family = kInet6;
            in6.sin6_port = a.port_net;
            in6.sin6_scope_id = a.scope_id;
            std::memcpy(&in6.sin6_addr, a.bytes, 16);
            std::memcpy(out->bytes, &in6, sizeof in6);
            return static_cast<int>(sizeof in6);
        }
        return 0;
    }

    static bool FromNative(const struct sockaddr* sa, int len, NetAddress* out) {
        if (!sa || len < static_cast<int>(sizeof(Family))) return false;
        Family family;
        std::memcpy(&family, sa, sizeof family);
        if (family == kInet4 && len >= static_cast<int>(sizeof(In4))) {
            In4 in;
            std::memcpy(&in, sa, sizeof in);
            uint32_t addr_net;
            std::memcpy(&addr_net, &in.sin_addr, 4);
            *out = NetAddress::Ipv4(addr_net, in.sin_port);
            return true;
        }
        if (family == kInet6 && len >= static_cast<int>(sizeof(In6))) {
            In6 in6;
            std::memcpy(&in6, sa, sizeof in6);
            uint8_t bytes[16];
            std::memcpy(bytes, &in6.sin6_addr, sizeof bytes);
            *out = NetAddress::Ipv6(bytes, in6.sin6_scope_id, in6.sin6_port);
            return true;
        }
        return false;
    }
};

// The checks around the host's index-to-name call: index_to_name(index, name) fills
// a buffer of kNameSize and returns null for an index no interface has.
template <size_t kNameSize, typename IndexToName>
bool CopyInterfaceName(uint32_t index, char* buf, size_t size, IndexToName index_to_name) {
    char name[kNameSize] = {};
    if (index == 0 || size == 0 || !index_to_name(index, name)) return false;
    const size_t n = strnlen(name, sizeof name);
    if (n >= size) return false;
    std::memcpy(buf, name, n);
    buf[n] = '\0';
    return true;
}

}  // namespace nvx::os
