// Addresses of either IP family to and from Linux's records, and interface names.
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "frame/platform.h"

namespace nvx::os {

static_assert(sizeof(struct sockaddr_storage) == kSockAddrStorageSize);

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
        struct sockaddr_in in {};
        in.sin_family = AF_INET;
        in.sin_port = a.port_net;
        std::memcpy(&in.sin_addr, a.bytes, 4);
        std::memcpy(out->bytes, &in, sizeof in);
        return static_cast<int>(sizeof in);
    }
    if (a.is_ipv6()) {
        struct sockaddr_in6 in6 {};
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
    if (!sa || len < static_cast<int>(sizeof(sa_family_t))) return false;
    sa_family_t family;
    std::memcpy(&family, sa, sizeof family);
    if (family == AF_INET && len >= static_cast<int>(sizeof(struct sockaddr_in))) {
        struct sockaddr_in in;
        std::memcpy(&in, sa, sizeof in);
        *out = NetAddress::Ipv4(in.sin_addr.s_addr, in.sin_port);
        return true;
    }
    if (family == AF_INET6 && len >= static_cast<int>(sizeof(struct sockaddr_in6))) {
        struct sockaddr_in6 in6;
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
    char name[IF_NAMESIZE];
    if (index == 0 || size == 0 || !if_indextoname(index, name)) return false;
    const size_t n = strnlen(name, sizeof name);
    if (n >= size) return false;
    std::memcpy(buf, name, n);
    buf[n] = '\0';
    return true;
}

}  // namespace nvx::os
