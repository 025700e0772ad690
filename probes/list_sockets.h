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
    void OpenIpx(size_t expected);

    // The way an IP target is probed first (kNone: no socket for it), and the one it
    // falls back to when that left it silent (kNone: none).
    ProbeWay ip_way() const;
    ProbeWay fallback_way() const;
    ProbeWay icmp_way() const { return icmp_way_; }
    NVX_SOCKET icmp() const { return icmp_; }
    NVX_SOCKET snmp() const { return snmp_; }
    NVX_SOCKET ipx() const { return ipx_; }
    int ip_error() const { return ip_error_; }
    int ipx_error() const { return ipx_error_; }

  private:
    NVX_SOCKET icmp_ = NVX_INVALID_SOCKET;
    NVX_SOCKET snmp_ = NVX_INVALID_SOCKET;
    NVX_SOCKET ipx_ = NVX_INVALID_SOCKET;
    ProbeWay icmp_way_ = ProbeWay::kNone;
    bool fallback_ = false;
    int ip_error_ = 0;
    int ipx_error_ = 0;
};

}  // namespace nvx
