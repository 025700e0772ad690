#include "sharedport/port_holders.h"

#include "frame/platform.h"

namespace nvx {
namespace {

bool Alone(const os::UdpPortHolder& p) {
    return p.held && !p.contested;
}

// Both held by one holder each, the same one. A host that lists ports without their
// holders (Wine) cannot tell binders apart: there both count as one holder's, and
// only the rules that need no holder (the notice port, the own ports) hold.
bool OneHolder(const os::UdpPortHolder& a, const os::UdpPortHolder& b) {
    if (!Alone(a) || !Alone(b)) return false;
    return !a.named || !b.named || a.holder == b.holder;
}

}  // namespace

bool SameHolder(uint16_t a_net, uint16_t b_net, uint64_t* holder) {
    if (!os::NamesUdpPortHolders()) {
        if (holder) *holder = 0;
        return true;
    }
    os::UdpPortHolder q[2];
    q[0].port_net = a_net;
    q[1].port_net = b_net;
    if (!os::FindUdpPortHolders(q, 2) || !OneHolder(q[0], q[1])) return false;
    if (holder) *holder = q[0].named ? q[0].holder : 0;
    return true;
}

bool ControlPortServes(uint16_t shared_net, uint16_t control_net) {
    if (!os::NamesUdpPortHolders()) return true;
    os::UdpPortHolder q[2];
    q[0].port_net = shared_net;
    q[1].port_net = control_net;
    if (!os::FindUdpPortHolders(q, 2)) return false;
    if (!q[1].held || OneHolder(q[0], q[1])) return true;
    os::SetLastError(os::Consts().err_addr_in_use);
    return false;
}

}  // namespace nvx
