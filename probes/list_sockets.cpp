#include "probes/list_sockets.h"

#include <initializer_list>

#include "frame/platform.h"
#include "frame/sockaddr16.h"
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
    int family, type, protocol, port;
    if (NVX_GetSocketInfoByMethod(method, 0, &family, &type, &protocol, &port) != 0) {
        *error = NVX_getlasterror();
        return NVX_INVALID_SOCKET;
    }
    const NVX_SOCKET s = NVX_socket(family, type, protocol);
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

ListSockets::~ListSockets() {
    Close(icmp_);
    Close(snmp_);
    Close(ipx_);
}

void ListSockets::OpenIp(size_t expected, uint16_t identifier, int32_t probe_with) {
    const bool icmp = probe_with != NVX_PROBE_WITH_SNMP;
    const bool snmp = probe_with != NVX_PROBE_WITH_ICMP;
    // As NVX_ping: raw ICMP first; then what needs no privilege, ICMP before SNMP.
    for (ProbeWay way : {ProbeWay::kIcmpRaw, ProbeWay::kIcmpDatagram}) {
        if (!icmp) break;
        icmp_ = OpenWaySocket(way, &ip_error_);
        if (icmp_ == NVX_INVALID_SOCKET) continue;
        icmp_way_ = way;
        ip_error_ = 0;
        if (way == ProbeWay::kIcmpRaw) {
            os::FilterEchoRequests(icmp_);
            os::FilterEchoReplies(icmp_, identifier, true);
        }
        ForPolling(icmp_, expected);
        break;
    }
    // Automatic probes need SNMP only where ICMP is refused.
    if (!snmp || (probe_with == NVX_PROBE_WITH_AUTO && icmp_ != NVX_INVALID_SOCKET)) return;
    int error = 0;
    snmp_ = OpenWaySocket(ProbeWay::kSnmp, &error);
    if (snmp_ == NVX_INVALID_SOCKET) {
        if (icmp_ == NVX_INVALID_SOCKET) ip_error_ = error;
        return;
    }
    ip_error_ = 0;
    ForPolling(snmp_, expected);
    fallback_ = probe_with == NVX_PROBE_WITH_ICMP_THEN_SNMP && icmp_ != NVX_INVALID_SOCKET;
}

ProbeWay ListSockets::ip_way() const {
    if (icmp_ != NVX_INVALID_SOCKET) return icmp_way_;
    return snmp_ != NVX_INVALID_SOCKET ? ProbeWay::kSnmp : ProbeWay::kNone;
}

ProbeWay ListSockets::fallback_way() const {
    return fallback_ ? ProbeWay::kSnmp : ProbeWay::kNone;
}

void ListSockets::OpenIpx(size_t expected) {
    ipx_ = OpenWaySocket(ProbeWay::kIpx, &ipx_error_);
    if (ipx_ != NVX_INVALID_SOCKET) ForPolling(ipx_, expected);
}

}  // namespace nvx
