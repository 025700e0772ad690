// The addresses of a name in both families through getaddrinfo, which (unlike the
// host records of name_service.cpp) gives IPv6 answers too, and the name of an
// address of either family through getnameinfo.
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>

#include "frame/error_codes.h"
#include "frame/platform.h"
#include "frame/portability.h"
#include "frame/posix/fail.h"
#include "frame/seam_store.h"

namespace nvx::os {
namespace {

// The resolver's failures as Winsock numbers the name service's four answers; any
// other failure as its errno.
int LookupErrorCode(int rc, int saved_errno) {
    switch (rc) {
        case EAI_NONAME:
            return kHostNotFound;
        case EAI_AGAIN:
            return kTryAgain;
        case EAI_FAIL:
            return kNoRecovery;
#ifdef EAI_NODATA
        case EAI_NODATA:
            return kNoData;
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY:
            return kNoData;
#endif
        case EAI_MEMORY:
            return ENOMEM;
        case EAI_SYSTEM:
            return saved_errno ? saved_errno : EIO;
        default:
            return kNoRecovery;
    }
}

int RealLookUpAddresses(const char* name, NameAddresses* out) {
    struct addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_CANONNAME;
    struct addrinfo* list = nullptr;
    errno = 0;
    const int rc = getaddrinfo(name, nullptr, &hints, &list);
    if (rc != 0) return posix::FailWith(LookupErrorCode(rc, errno));
    if (list->ai_canonname) BoundedCopy(out->canonical, list->ai_canonname, sizeof out->canonical);
    for (const struct addrinfo* ai = list; ai; ai = ai->ai_next) {
        NetAddress a;
        if (FromNative(ai->ai_addr, static_cast<int>(ai->ai_addrlen), &a)) out->Add(a);
    }
    freeaddrinfo(list);
    return out->count > 0 ? 0 : posix::FailWith(kNoData);
}

int RealLookUpAddressName(const NetAddress& a, char* name, size_t size) {
    SockAddrStorage native;
    const int len = ToNative(a, &native);
    if (len == 0) return posix::FailWith(EAFNOSUPPORT);
    char found[NI_MAXHOST];
    errno = 0;
    const int rc = getnameinfo(native.sa(), static_cast<socklen_t>(len), found, sizeof found,
                               nullptr, 0, NI_NAMEREQD);
    if (rc != 0) return posix::FailWith(LookupErrorCode(rc, errno));
    BoundedCopy(name, found, size);
    return 0;
}

}  // namespace

int LookUpAddressName(const NetAddress& a, char* name, size_t size) {
    if (!name || size == 0) return posix::FailWith(EFAULT);
    name[0] = '\0';
    if (AddressNameLookupFn seam = seams::AddressNameLookup()) return seam(a, name, size);
    return RealLookUpAddressName(a, name, size);
}

int LookUpAddresses(const char* name, NameAddresses* out) {
    if (!name || !out) return posix::FailWith(EFAULT);
    *out = NameAddresses{};
    if (AddressLookupFn seam = seams::AddressLookup()) return seam(name, out);
    return RealLookUpAddresses(name, out);
}

}  // namespace nvx::os
