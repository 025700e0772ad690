// The SNMP read community NVX_ping uses. It is a credential: it is only ever copied
// into requests and into the caller's buffer, never logged or printed.
#include <cstring>

#include "frame/portability.h"
#include "frame/spin_lock.h"
#include "nvx.h"
#include "probes/probe_community.h"
#include "probes/snmp_request.h"

namespace nvx {
namespace {

char g_community[kSnmpCommunityMax + 1] = "public";
SpinLock g_community_lock;  // set and get may run before start-up

}  // namespace

void CopyProbeCommunity(char* buf, size_t size) {
    SpinGuard guard(g_community_lock);
    BoundedCopy(buf, g_community, size);
}

}  // namespace nvx

extern "C" NVX_API int NVX_SetProbeCommunity(const char* community) {
    if (!community) return -1;
    const size_t len = std::strlen(community);
    if (len > nvx::kSnmpCommunityMax) return -1;
    nvx::SpinGuard guard(nvx::g_community_lock);
    std::memcpy(nvx::g_community, community, len + 1);
    return 0;
}

extern "C" NVX_API int NVX_GetProbeCommunity(char* buf, int size) {
    if (!buf || size < 1) return -1;
    nvx::CopyProbeCommunity(buf, static_cast<size_t>(size));
    return 0;
}
