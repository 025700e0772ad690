// Who holds the ports that binders name: the system's answer, through the platform
// contract, to whether two ports belong to one holder (the same user on Linux, the
// same process on Windows).
#pragma once

#include <cstdint>

namespace nvx {

// Both ports held, each by one holder only, and by the same one. False also when the
// system cannot be asked: a binder that cannot be told apart from a stranger is one.
// Where the host cannot name holders (os::NamesUdpPortHolders), true without asking.
bool SameHolder(uint16_t a_net, uint16_t b_net, uint64_t* holder = nullptr);

// Whether a client may register: the control port is free (an owner between its two
// binds) or held by the shared port's holder. False, with the last error, when
// someone who does not hold the shared port holds it (a binder would register with a
// stranger and receive nothing), or when the system cannot be asked. True, without
// asking, where the host cannot name holders.
bool ControlPortServes(uint16_t shared_net, uint16_t control_net);

}  // namespace nvx
