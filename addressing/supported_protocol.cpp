// Which kinds of socket this host opens, by method name: the support flags the last
// full start-up found, read through the method table.
#include "addressing/method_table.h"
#include "frame/library.h"
#include "nvx.h"

extern "C" NVX_API int NVX_GetHostSupportedProtocol(const char* method) {
    const nvx::MethodEntry* entry = nvx::FindMethod(method);
    if (!entry) return 0;
    if (entry->family == nvx::kFamilyIpv4) return nvx::IpSupported();
    if (entry->family == NVX_AF_IPX) return nvx::IpxSupported();
    return 0;
}
