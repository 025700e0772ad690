#include "probes/list_sockets.h"

#include <initializer_list>

#include "addressing/method_table.h"
#include "frame/platform.h"
#include "frame/sockaddr16.h"
#include "frame/socket_numbers.h"
#include "probes/probes.h"
#include "sockets/owned_socket.h"

namespace nvx {
namespace {

// Small datagrams as the kernel counts them against a receive buffer (Linux charges
// each one its whole buffer, several hundred bytes for a 28-byte reply).
constexpr size_t kBytesPerReply = 1024;
constexpr size_t kReceiveBufferMin = 256 * 1024;
constexpr size_t kReceiveBufferMax = 64 * 1024 * 1024;

NVX_SOCKET OpenMethod(const char* method, int* error) {
    const MethodEntry* row = FindMethod(method);
    if (!row) {
        *error = NVX_getlasterror();
        return NVX_INVALID_SOCKET;
    }
    const NVX_SOCKET s = NVX_socket(row->family, row->type, row->protocol);
    if (s == NVX_INVALID_SOCKET) *error = NVX_getlasterror();
    return s;
}

NVX_SOCKET OpenBoundIpx(int* error) {
    const NVX_SOCKET s = OpenMethod(kDiagMethod, error);
    if (s == NVX_INVALID_SOCKET) return s;
    SockAddr16 any;  // any network, any node, a socket number of the system's choice
    any.set_family(NVX_AF_IPX);
    if (NVX_bind(s, any.sa(), sizeof any.bytes) != 0) {
        *error = NVX_getlasterror();
        CloseOwnedSocket(s);
        return NVX_INVALID_SOCKET;
    }
    return s;
}

void Close(NVX_SOCKET s) {
    if (s != NVX_INVALID_SOCKET) CloseOwnedSocket(s);
}

void ForPolling(NVX_SOCKET s, size_t expected) {
    size_t bytes = expected * kBytesPerReply;
    if (bytes < kReceiveBufferMin) bytes = kReceiveBufferMin;
    if (bytes > kReceiveBufferMax) bytes = kReceiveBufferMax;
    // Either may fail on a host that has no such setting: the loop still works,
    // only with the host's default buffer and blocking sends.
    os::SetReceiveBuffer(s, static_cast<int>(bytes));
    uint32_t on = 1;
    NVX_ioctlsocket(s, os::Consts().cmd_fionbio, &on, sizeof on);
}

}  // namespace

NVX_SOCKET OpenWaySocket(ProbeWay way, int* error) {
    *error = 0;
    switch (way) {
        case ProbeWay::kIcmpRaw:
            return OpenMethod(kIcmpMethod, error);
        case ProbeWay::kIcmpDatagram: {
            const NVX_SOCKET s = os::OpenIcmpDatagramSocket();
            if (s == NVX_INVALID_SOCKET) *error = NVX_getlasterror();
            return s;
        }
        case ProbeWay::kSnmp:
            return OpenMethod(kSnmpMethod, error);
        case ProbeWay::kIpx:
            return OpenBoundIpx(error);
        case ProbeWay::kNone:
            break;
    }
    return NVX_INVALID_SOCKET;
}

NVX_SOCKET OpenWaySocket6(ProbeWay way, uint16_t identifier, int* error) {
    *error = 0;
    NVX_SOCKET s = NVX_INVALID_SOCKET;
    switch (way) {
        case ProbeWay::kIcmpRaw:
            s = os::OpenIcmp6RawSocket(identifier);
            break;
        case ProbeWay::kIcmpDatagram:
            s = os::OpenIcmp6DatagramSocket();
            break;
        case ProbeWay::kSnmp:
            s = os::Socket(os::NativeFamily(NetFamily::kIpv6), kTypeDatagram, 0);
            break;
        case ProbeWay::kIpx:
        case ProbeWay::kNone:
            return NVX_INVALID_SOCKET;
    }
    if (s == NVX_INVALID_SOCKET) *error = NVX_getlasterror();
    return s;
}

ListSockets::~ListSockets() {
    for (const IpSockets* ip : {&ip4_, &ip6_}) {
        Close(ip->icmp);
        Close(ip->snmp);
    }
    Close(ipx_);
}

void ListSockets::OpenIp(size_t expected, uint16_t identifier, int32_t probe_with) {
    Open(false, expected, identifier, probe_with);
}

void ListSockets::OpenIp6(size_t expected, uint16_t identifier, int32_t probe_with) {
    Open(true, expected, identifier, probe_with);
}

void ListSockets::Open(bool v6, size_t expected, uint16_t identifier, int32_t probe_with) {
    IpSockets& ip = v6 ? ip6_ : ip4_;
    const bool icmp = probe_with != NVX_PROBE_WITH_SNMP;
    const bool snmp = probe_with != NVX_PROBE_WITH_ICMP;
    auto open = [&](ProbeWay way, int* error) {
        return v6 ? OpenWaySocket6(way, identifier, error) : OpenWaySocket(way, error);
    };
    // As NVX_ping: raw ICMP first; then what needs no privilege, ICMP before SNMP.
    for (ProbeWay way : {ProbeWay::kIcmpRaw, ProbeWay::kIcmpDatagram}) {
        if (!icmp) break;
        ip.icmp = open(way, &ip.error);
        if (ip.icmp == NVX_INVALID_SOCKET) continue;
        ip.icmp_way = way;
        ip.error = 0;
        if (way == ProbeWay::kIcmpRaw && !v6) {
            os::FilterEchoRequests(ip.icmp);
            os::FilterEchoReplies(ip.icmp, identifier, true);
        }
        ForPolling(ip.icmp, expected);
        break;
    }
    // Automatic probes need SNMP only where ICMP is refused.
    if (!snmp || (probe_with == NVX_PROBE_WITH_AUTO && ip.icmp != NVX_INVALID_SOCKET)) return;
    int error = 0;
    ip.snmp = open(ProbeWay::kSnmp, &error);
    if (ip.snmp == NVX_INVALID_SOCKET) {
        if (ip.icmp == NVX_INVALID_SOCKET) ip.error = error;
        return;
    }
    ip.error = 0;
    ForPolling(ip.snmp, expected);
    ip.fallback = probe_with == NVX_PROBE_WITH_ICMP_THEN_SNMP && ip.icmp != NVX_INVALID_SOCKET;
}

ProbeWay ListSockets::ip_way(bool v6) const {
    const IpSockets& ip = Of(v6);
    if (ip.icmp != NVX_INVALID_SOCKET) return ip.icmp_way;
    return ip.snmp != NVX_INVALID_SOCKET ? ProbeWay::kSnmp : ProbeWay::kNone;
}

ProbeWay ListSockets::fallback_way(bool v6) const {
    return Of(v6).fallback ? ProbeWay::kSnmp : ProbeWay::kNone;
}

void ListSockets::OpenIpx(size_t expected) {
    ipx_ = OpenWaySocket(ProbeWay::kIpx, &ipx_error_);
    if (ipx_ != NVX_INVALID_SOCKET) ForPolling(ipx_, expected);
}

}  // namespace nvx
