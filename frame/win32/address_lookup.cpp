// The addresses of a name in both families through getaddrinfo, which (unlike the
// host records of name_service.cpp) gives IPv6 answers too, and the name of an
// address of either family through getnameinfo. Winsock reports the name service's
// answers as 11001-11004 already.
#include "frame/portability.h"
#include "frame/seam_store.h"
#include "frame/win32/winsys.h"

namespace nvx::os {
namespace {

int RealLookUpAddresses(const char* name, NameAddresses* out) {
    ADDRINFOA hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_CANONNAME;
    ADDRINFOA* list = nullptr;
    const int rc = getaddrinfo(name, nullptr, &hints, &list);
    if (rc != 0) return win32::FailWith(rc);
    if (list->ai_canonname) BoundedCopy(out->canonical, list->ai_canonname, sizeof out->canonical);
    for (const ADDRINFOA* ai = list; ai; ai = ai->ai_next) {
        NetAddress a;
        if (FromNative(ai->ai_addr, static_cast<int>(ai->ai_addrlen), &a)) out->Add(a);
    }
    freeaddrinfo(list);
    return out->count > 0 ? 0 : win32::FailWith(WSANO_DATA);
}

int RealLookUpAddressName(const NetAddress& a, char* name, size_t size) {
    SockAddrStorage native;
    const int len = ToNative(a, &native);
    if (len == 0) return win32::FailWith(WSAEAFNOSUPPORT);
    char found[NI_MAXHOST];
    const int rc = getnameinfo(native.sa(), len, found, sizeof found, nullptr, 0, NI_NAMEREQD);
    if (rc != 0) return win32::FailWith(rc);
    BoundedCopy(name, found, size);
    return 0;
}

}  // namespace

int LookUpAddressName(const NetAddress& a, char* name, size_t size) {
    if (!name || size == 0) return win32::FailWith(WSAEFAULT);
    name[0] = '\0';
    if (AddressNameLookupFn seam = seams::AddressNameLookup()) return seam(a, name, size);
    return RealLookUpAddressName(a, name, size);
}

int LookUpAddresses(const char* name, NameAddresses* out) {
    if (!name || !out) return win32::FailWith(WSAEFAULT);
    *out = NameAddresses{};
    if (AddressLookupFn seam = seams::AddressLookup()) return seam(name, out);
    return RealLookUpAddresses(name, out);
}

}  // namespace nvx::os
