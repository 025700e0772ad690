// The addresses of a name in both families through getaddrinfo, which (unlike the
// host records of name_service.cpp) gives IPv6 answers too.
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

}  // namespace

int LookUpAddresses(const char* name, NameAddresses* out) {
    if (!name || !out) return posix::FailWith(EFAULT);
    *out = NameAddresses{};
    if (AddressLookupFn seam = seams::AddressLookup()) return seam(name, out);
    return RealLookUpAddresses(name, out);
}

}  // namespace nvx::os
