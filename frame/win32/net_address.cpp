// Addresses of either IP family to and from Winsock's records, and interface names.
#include "frame/native_records.h"
#include "frame/win32/winsys.h"
// After winsys.h: the interface name calls need Winsock's types first.
#include <iphlpapi.h>

namespace nvx::os {

static_assert(sizeof(SOCKADDR_STORAGE) == kSockAddrStorageSize);

using Records = NativeRecords<SOCKADDR_IN, SOCKADDR_IN6, AF_INET, AF_INET6>;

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
    return CopyInterfaceName<IF_MAX_STRING_SIZE + 1>(index, buf, size, if_indextoname);
}

}  // namespace nvx::os
