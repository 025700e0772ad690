// Addresses of either IP family to and from Winsock's records, and interface names.
#include <cstring>

#include "frame/win32/winsys.h"
// After winsys.h: the interface name calls need Winsock's types first.
#include <iphlpapi.h>

namespace nvx::os {

static_assert(sizeof(SOCKADDR_STORAGE) == kSockAddrStorageSize);

int NativeFamily(NetFamily family) {
    switch (family) {
        case NetFamily::kIpv4:
            return AF_INET;
        case NetFamily::kIpv6:
            return AF_INET6;
        default:
            return -1;
    }
}

int ToNative(const NetAddress& a, SockAddrStorage* out) {
    if (a.is_ipv4()) {
        SOCKADDR_IN in{};
        in.sin_family = AF_INET;
        in.sin_port = a.port_net;
        std::memcpy(&in.sin_addr, a.bytes, 4);
        std::memcpy(out->bytes, &in, sizeof in);
        return static_cast<int>(sizeof in);
    }
    if (a.is_ipv6()) {
        SOCKADDR_IN6 in6{};
        in6.sin6_family = AF_INET6;
        in6.sin6_port = a.port_net;
        in6.sin6_scope_id = a.scope_id;
        std::memcpy(&in6.sin6_addr, a.bytes, 16);
        std::memcpy(out->bytes, &in6, sizeof in6);
        return static_cast<int>(sizeof in6);
    }
    return 0;
}

bool FromNative(const struct sockaddr* sa, int len, NetAddress* out) {
    if (!sa || len < static_cast<int>(sizeof(ADDRESS_FAMILY))) return false;
    ADDRESS_FAMILY family;
    std::memcpy(&family, sa, sizeof family);
    if (family == AF_INET && len >= static_cast<int>(sizeof(SOCKADDR_IN))) {
        SOCKADDR_IN in;
        std::memcpy(&in, sa, sizeof in);
        uint32_t addr_net;
        std::memcpy(&addr_net, &in.sin_addr, 4);
        *out = NetAddress::Ipv4(addr_net, in.sin_port);
        return true;
    }
    if (family == AF_INET6 && len >= static_cast<int>(sizeof(SOCKADDR_IN6))) {
        SOCKADDR_IN6 in6;
        std::memcpy(&in6, sa, sizeof in6);
        uint8_t bytes[16];
        std::memcpy(bytes, &in6.sin6_addr, sizeof bytes);
        *out = NetAddress::Ipv6(bytes, in6.sin6_scope_id, in6.sin6_port);
        return true;
    }
    return false;
}

uint32_t InterfaceIndex(const char* name) {
    if (!name || !*name) return 0;
    return if_nametoindex(name);
}

bool InterfaceName(uint32_t index, char* buf, size_t size) {
    char name[IF_MAX_STRING_SIZE + 1] = {};
    if (index == 0 || size == 0 || !if_indextoname(index, name)) return false;
    const size_t n = strnlen(name, sizeof name);
    if (n >= size) return false;
    std::memcpy(buf, name, n);
    buf[n] = '\0';
    return true;
}

}  // namespace nvx::os
