// Addresses of either IP family to and from Linux's records, and interface names.
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "frame/native_records.h"
#include "frame/platform.h"

namespace nvx::os {

static_assert(sizeof(struct sockaddr_storage) == kSockAddrStorageSize);

using Records = NativeRecords<struct sockaddr_in, struct sockaddr_in6, AF_INET, AF_INET6>;

int NativeFamily(NetFamily family) {
    return Records::NativeFamily(family);
}

int ToNative(const NetAddress& a, SockAddrStorage* out) {
    return Records::ToNative(a, out);
}

bool FromNative(const struct sockaddr* sa, int len, NetAddress* out) {
    return Records::FromNative(sa, len, out);
}

uint32_t InterfaceIndex(const char* name) {
    if (!name || !*name) return 0;
    return if_nametoindex(name);
}

bool InterfaceName(uint32_t index, char* buf, size_t size) {
    return CopyInterfaceName<IF_NAMESIZE>(index, buf, size, if_indextoname);
}

}  // namespace nvx::os
