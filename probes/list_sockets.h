// The sockets of one list probe: for the IP targets an ICMP socket (raw, else a
// datagram one), an SNMP socket, or both (SNMP for what ICMP left silent); one for
// every IPX target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nvx.h"
#include "probes/list_target.h"

namespace nvx {

// A fresh blocking socket for one way of probing (an IPX socket comes bound), or
// NVX_INVALID_SOCKET with the socket error in *error.
NVX_SOCKET OpenWaySocket(ProbeWay way, int* error);
// The same over IPv6 for the ICMP and SNMP ways; a raw ICMPv6 socket comes filtered to
// the echo replies carrying identifier.
NVX_SOCKET OpenWaySocket6(ProbeWay way, uint16_t identifier, int* error);

class ListSockets {
  public:
    ListSockets() = default;
    ~ListSockets();
    ListSockets(const ListSockets&) = delete;
    ListSockets& operator=(const ListSockets&) = delete;

    // Opens what probe_with (NVX_PROBE_WITH_*) asks for the IP targets: an ICMP socket
    // (raw, else a datagram socket) and, where SNMP may be needed, an SNMP one. Their
    // receive buffers are sized for a reply from each of expected targets; a raw
    // socket takes in only the echo replies carrying identifier. Non-blocking, as the
    // list's loop polls.
    void OpenIp(size_t expected, uint16_t identifier, int32_t probe_with);
    // The same for the IPv6 targets: ICMPv6 (raw, else a datagram socket) and SNMP
    // over UDP/IPv6, chosen as for IPv4.
    void OpenIp6(size_t expected, uint16_t identifier, int32_t probe_with);
    void OpenIpx(size_t expected);

    // The way an IP target (v6: an IPv6 one) is probed first (kNone: no socket for
    // it), and the one it falls back to when that left it silent (kNone: none).
    ProbeWay ip_way(bool v6 = false) const;
    ProbeWay fallback_way(bool v6 = false) const;
    ProbeWay icmp_way(bool v6 = false) const { return Of(v6).icmp_way; }
    NVX_SOCKET icmp(bool v6 = false) const { return Of(v6).icmp; }
    NVX_SOCKET snmp(bool v6 = false) const { return Of(v6).snmp; }
    NVX_SOCKET ipx() const { return ipx_; }
    int ip_error(bool v6 = false) const { return Of(v6).error; }
    int ipx_error() const { return ipx_error_; }

  private:
    // One family's sockets.
    struct IpSockets {
        NVX_SOCKET icmp = NVX_INVALID_SOCKET;
        NVX_SOCKET snmp = NVX_INVALID_SOCKET;
        ProbeWay icmp_way = ProbeWay::kNone;
        bool fallback = false;
        int error = 0;
    };
    const IpSockets& Of(bool v6) const { return v6 ? ip6_ : ip4_; }
    void Open(bool v6, size_t expected, uint16_t identifier, int32_t probe_with);

    IpSockets ip4_;
    IpSockets ip6_;
    NVX_SOCKET ipx_ = NVX_INVALID_SOCKET;
    int ipx_error_ = 0;
};

}  // namespace nvx
