// Plain UDP sockets of the system (POSIX or Winsock) for the peers of the shared-port
// tests (devices, fake owners, hand-made binders), independent of the library under
// test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nvx::sptest {

using Bytes = std::vector<uint8_t>;

// An IPv4 address in host byte order from dotted text; 0 for bad text.
uint32_t Ipv4(const char* dotted);
std::string Dotted(uint32_t addr_host);

struct Endpoint {
    uint32_t addr = 0;  // host byte order
    uint16_t port = 0;  // host byte order
    bool operator==(const Endpoint&) const = default;
};

struct Datagram {
    Bytes data;
    Endpoint from;
    Endpoint to;  // the destination address it was sent to, and the receiving port
};

class RawUdp {
  public:
    // Bound to addr:port (host order); port 0 picks one. ok() tells whether it worked.
    explicit RawUdp(uint32_t addr = 0x7F000001u, uint16_t port = 0);
    ~RawUdp();
    RawUdp(const RawUdp&) = delete;
    RawUdp& operator=(const RawUdp&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    uint16_t port() const { return port_; }
    Endpoint local() const { return {bound_addr_, port_}; }
    int bind_errno() const { return bind_errno_; }

    bool SendTo(const Endpoint& to, const Bytes& data) const;
    // Sends multicast from the interface that has this address (host order).
    bool SetMulticastInterface(uint32_t addr);
    // Waits at most timeout_ms for one datagram. False on time-out or error.
    bool Recv(int timeout_ms, Datagram* out) const;
    // True when nothing arrives within quiet_ms.
    bool Silent(int quiet_ms) const;

  private:
    int fd_ = -1;
    uint32_t bound_addr_ = 0;
    uint16_t port_ = 0;
    int bind_errno_ = 0;
};

// True when a UDP socket could bind addr:port right now (the port is free there).
bool UdpPortFree(uint32_t addr, uint16_t port);
// A UDP port p that is free on every interface, with p + 10000 free too, both below
// the ports the system hands out by itself (test::FreePortPair). 0 when none was found.
uint16_t PickSharedPort();

}  // namespace nvx::sptest
