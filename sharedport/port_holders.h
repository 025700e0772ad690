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

// Both ports held, each by one holder only, and by the same one: kYes, with *held
// filled; kNo when not; kUnknown, with the last error, when the system could not be
// asked (a binder that cannot be told apart from a stranger is refused, but a refusal
// for a failed question is not one to remember). Where the host cannot name holders
// (os::NamesUdpPortHolders), kYes without asking. addr_net is the loopback address
// both ports are meant at (0: 127.0.0.1).
os::Answer SameHolder(uint16_t a_net, uint16_t b_net, HeldPorts* held = nullptr,
                      os::PortQuestions* q = nullptr, uint32_t addr_net = 0);

// The socket on a port now, as the system names it, into *socket: 0 when the port is
// free (or held by sockets of two holders), kAnySocket where the host cannot name
// holders. False, with the last error and *socket untouched, when the system could not
// be asked: a failed question says nothing of the port, least of all that it is free.
inline constexpr uint64_t kAnySocket = ~uint64_t{0};
bool SocketAt(uint16_t port_net, os::PortQuestions* q, uint64_t* socket, uint32_t addr_net = 0);

// Whether the port still has the socket expected there: kNo when it is free or has
// another; kUnknown when the system could not be asked.
os::Answer CheckSocketAt(uint16_t port_net, uint64_t expected, os::PortQuestions* q,
                         uint32_t addr_net = 0);

// Whether a binder may register: the control port is free (an owner between its two
// binds) or held by the shared port's holder. False, with the address-in-use code,
// when someone who does not hold the shared port holds it, through a socket of
// either family (a binder would register with a stranger and receive nothing), or,
// with the last error, when the system cannot be asked. True, without asking, where
// the host cannot name holders.
bool ControlPortServes(uint16_t shared_net, uint16_t control_net, os::PortQuestions* q = nullptr);

}  // namespace nvx
