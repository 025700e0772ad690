// NVX_ping: picks the probe that suits the address, opens its socket, runs it, closes.
#include "frame/platform.h"
#include "frame/sockaddr16.h"
#include "nvx.h"
#include "probes/probe_community.h"
#include "probes/snmp_request.h"
#include "sockets/owned_socket.h"

namespace nvx {
namespace {

NVX_SOCKET OpenMethodSocket(const char* method, int* result) {
    int family, type, protocol, port;
    *result = NVX_GetSocketInfoByMethod(method, 0, &family, &type, &protocol, &port);
    if (*result != 0) return NVX_INVALID_SOCKET;
    return NVX_socket(family, type, protocol);
}

int PingIpx(const char* address, const uint8_t* mac, int tries, uint32_t timeout,
            uint32_t* elapsed) {
    int looked_up;
    OwnedSocket s(OpenMethodSocket("diag", &looked_up));
    if (looked_up != 0) return looked_up;
    if (!s.ok()) return -1;
    SockAddr16 any;  // any network, any node, a socket number of the system's choice
    any.set_family(NVX_AF_IPX);
    if (NVX_bind(s.get(), any.sa(), sizeof any.bytes) != 0) return -1;
    return _NVX_diagping(s.get(), address, mac, tries, timeout, elapsed);
}

int PingIp(const char* address, const uint8_t* mac, int tries, uint32_t timeout,
           uint32_t* elapsed) {
    int looked_up;
    OwnedSocket raw(OpenMethodSocket("ping", &looked_up));
    if (looked_up != 0) return looked_up;
    if (raw.ok()) {
        os::FilterEchoRequests(raw.get());
        return _NVX_icmpping(raw.get(), address, mac, tries, timeout, elapsed);
    }
    // Only a refused raw socket falls back to SNMP; a silent device does not.
    OwnedSocket udp(OpenMethodSocket("snmpudp", &looked_up));
    if (looked_up != 0) return looked_up;
    if (!udp.ok()) return -1;
    char community[kSnmpCommunityMax + 1];
    CopyProbeCommunity(community, sizeof community);
    return _NVX_snmpping(udp.get(), community, address, mac, tries, timeout, elapsed);
}

}  // namespace
}  // namespace nvx

extern "C" NVX_API int NVX_ping(const char* address, const uint8_t* mac, int tries,
                                uint32_t timeout_ms, uint32_t* elapsed_ms) {
    if (!address) return -1;
    if (NVX_GetTokenType(address) == NVX_TOKEN_IPX)
        return nvx::PingIpx(address, mac, tries, timeout_ms, elapsed_ms);
    return nvx::PingIp(address, mac, tries, timeout_ms, elapsed_ms);
}
