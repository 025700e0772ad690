// Who holds the ports that binders name: the system's answer, through the platform
// contract, to whether two ports belong to one holder (the same user on Linux, the
// same process on Windows), and which socket is on a port now.
#pragma once

#include <cstdint>

#include "frame/platform.h"

namespace nvx {

// The holder of two ports and the sockets on each, as the system names them.
struct HeldPorts {
    uint64_t holder = 0;
    uint64_t first_socket = 0;
    uint64_t second_socket = 0;
};

// Both ports held, each by one holder only, and by the same one. False also when the
// system cannot be asked: a binder that cannot be told apart from a stranger is one.
// Where the host cannot name holders (os::NamesUdpPortHolders), true without asking.
// addr_net is the loopback address both ports are meant at (0: 127.0.0.1).
bool SameHolder(uint16_t a_net, uint16_t b_net, HeldPorts* held = nullptr,
                os::PortQuestions* q = nullptr, uint32_t addr_net = 0);

// The socket on a port now, as the system names it; 0 when the port is free or the
// system cannot be asked. Where the host cannot name holders, kAnySocket.
inline constexpr uint64_t kAnySocket = ~uint64_t{0};
uint64_t SocketAt(uint16_t port_net, os::PortQuestions* q, uint32_t addr_net = 0);

// Whether a binder may register: the control port is free (an owner between its two
// binds) or held by the shared port's holder. False, with the address-in-use code,
// when someone who does not hold the shared port holds it, through a socket of
// either family (a binder would register with a stranger and receive nothing), or,
// with the last error, when the system cannot be asked. True, without asking, where
// the host cannot name holders.
bool ControlPortServes(uint16_t shared_net, uint16_t control_net, os::PortQuestions* q = nullptr);

}  // namespace nvx
