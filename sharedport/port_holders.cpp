#include "sharedport/port_holders.h"

#include "frame/platform.h"

namespace nvx {
namespace {

bool Named(const os::UdpPortHolder& p) {
    return p.held && !p.contested;
}

}  // namespace

bool SameHolder(uint16_t a_net, uint16_t b_net, uint64_t* holder) {
    os::UdpPortHolder q[2];
    q[0].port_net = a_net;
    q[1].port_net = b_net;
    if (!os::FindUdpPortHolders(q, 2)) return false;
    if (!Named(q[0]) || !Named(q[1]) || q[0].holder != q[1].holder) return false;
    if (holder) *holder = q[0].holder;
    return true;
}

bool ControlPortServes(uint16_t shared_net, uint16_t control_net) {
    os::UdpPortHolder q[2];
    q[0].port_net = shared_net;
    q[1].port_net = control_net;
    if (!os::FindUdpPortHolders(q, 2)) return false;
    if (!q[1].held) return true;
    if (Named(q[0]) && Named(q[1]) && q[0].holder == q[1].holder) return true;
    os::SetLastError(os::Consts().err_addr_in_use);
    return false;
}

}  // namespace nvx
