// NVX_ping: picks the probe that suits the address, opens its socket, runs it, closes.
#include "addressing/address_token.h"
#include "addressing/method_table.h"
#include "frame/library.h"
#include "frame/platform.h"
#include "frame/sockaddr16.h"
#include "frame/socket_numbers.h"
#include "nvx.h"
#include "probes/icmp_probe.h"
#include "probes/probe_community.h"
#include "probes/probes.h"
#include "probes/snmp_request.h"
#include "sockets/owned_socket.h"

namespace nvx {
namespace {

// The method's socket, invalid for an unknown method or when it does not open.
NVX_SOCKET OpenMethodSocket(const MethodEntry* method) {
    if (!method) return NVX_INVALID_SOCKET;
    return NVX_socket(method->family, method->type, method->protocol);
}

bool PingIpx(const AddressText& address, const uint8_t* mac, int tries, uint32_t timeout,
             uint32_t* elapsed) {
    const ProbeTarget target{FindMethod(kDiagMethod), address};
    OwnedSocket s(OpenMethodSocket(target.method));
    if (!s.ok()) return false;
    SockAddr16 any;  // any network, any node, a socket number of the system's choice
    any.set_family(kFamilyIpx);
    if (NVX_bind(s.get(), any.sa(), sizeof any.bytes) != 0) return false;
    return DiagPing(s.get(), target, mac, tries, timeout, elapsed);
}

bool PingIp(const AddressText& address, const uint8_t* mac, int tries, uint32_t timeout,
            uint32_t* elapsed) {
    const ProbeTarget icmp{FindMethod(kIcmpMethod), address};
    if (!icmp.method) return false;
    OwnedSocket raw(OpenMethodSocket(icmp.method));
    if (raw.ok()) {
        os::FilterEchoRequests(raw.get());
        return IcmpPingOwnReplies(raw.get(), icmp, mac, tries, timeout, elapsed);
    }
    // Only a refused raw socket falls back to SNMP; a silent device does not.
    const ProbeTarget snmp{FindMethod(kSnmpMethod), address};
    OwnedSocket udp(OpenMethodSocket(snmp.method));
    if (!udp.ok()) return false;
    char community[kSnmpCommunityMax + 1];
    CopyProbeCommunity(community, sizeof community);
    return SnmpPing(udp.get(), community, snmp, mac, tries, timeout, elapsed);
}

}  // namespace
}  // namespace nvx

// The library must be started: every step below needs it, and the text is classified
// and each method looked up only once for the whole probe.
extern "C" NVX_API int NVX_ping(const char* address, const uint8_t* mac, int tries,
                                uint32_t timeout_ms, uint32_t* elapsed_ms) {
    if (!address || !nvx::IsStarted()) return -1;
    const nvx::AddressText text = nvx::AddressText::Of(address);
    const bool answered = text.token == NVX_TOKEN_IPX
                              ? nvx::PingIpx(text, mac, tries, timeout_ms, elapsed_ms)
                              : nvx::PingIp(text, mac, tries, timeout_ms, elapsed_ms);
    return answered ? 0 : -1;
}
