// The sockets of one list probe: one for every IP target (raw ICMP, else an ICMP
// datagram socket, else SNMP over UDP) and one for every IPX target.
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

    // Opens the IP socket by the first way the host allows. Its receive buffer is
    // sized for a reply from each of expected targets; a raw socket takes in only
    // the echo replies carrying identifier. Non-blocking, as the list's loop polls.
    void OpenIp(size_t expected, uint16_t identifier);
    void OpenIpx(size_t expected);

    ProbeWay ip_way() const { return ip_way_; }
    NVX_SOCKET ip() const { return ip_; }
    NVX_SOCKET ipx() const { return ipx_; }
    int ip_error() const { return ip_error_; }
    int ipx_error() const { return ipx_error_; }

  private:
    NVX_SOCKET ip_ = NVX_INVALID_SOCKET;
    NVX_SOCKET ipx_ = NVX_INVALID_SOCKET;
    ProbeWay ip_way_ = ProbeWay::kNone;
    int ip_error_ = 0;
    int ipx_error_ = 0;
};

}  // namespace nvx
