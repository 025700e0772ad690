#include "frame/protocol_probe.h"

#include "addressing/method_table.h"
#include "frame/library.h"
#include "nvx.h"

namespace nvx {
namespace {

// 1 when a socket of the method opens, 0 when it does not, -1 when the method cannot
// be looked up.
int CanOpen(const char* method) {
    int family = 0, type = 0, protocol = 0, port = 0;
    if (NVX_GetSocketInfoByMethod(method, 0, &family, &type, &protocol, &port) != 0) return -1;
    NVX_SOCKET s = NVX_socket(family, type, protocol);
    if (s == NVX_INVALID_SOCKET) return 0;
    NVX_closesocket(s);
    return 1;
}

}  // namespace

void ProbeProtocols(ProtocolFlags* flags) {
    int ipx = CanOpen("ipx");
    if (ipx >= 0) flags->ipx = ipx;
    int ip = CanOpen("tcp");
    if (ip >= 0) flags->ip = ip;
}

}  // namespace nvx

extern "C" NVX_API int NVX_GetHostSupportedProtocol(const char* method) {
    const nvx::MethodEntry* entry = nvx::FindMethod(method);
    if (!entry) return 0;
    if (entry->family == nvx::kFamilyIpv4) return nvx::IpSupported();
    if (entry->family == NVX_AF_IPX) return nvx::IpxSupported();
    return 0;
}
