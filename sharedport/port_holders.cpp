#include "sharedport/port_holders.h"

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

bool AskTwo(uint16_t a_net, uint16_t b_net, os::UdpPortHolder* q, os::PortQuestions* channel,
            uint32_t addr_net = 0) {
    q[0].port_net = a_net;
    q[1].port_net = b_net;
    q[0].addr_net = q[1].addr_net = addr_net;
    return os::FindUdpPortHolders(q, 2, channel);
}

}  // namespace

bool SameHolder(uint16_t a_net, uint16_t b_net, HeldPorts* held, os::PortQuestions* channel,
                uint32_t addr_net) {
    if (!os::NamesUdpPortHolders()) {
        if (held) *held = HeldPorts{0, kAnySocket, kAnySocket};
        return true;
    }
    os::UdpPortHolder q[2];
    if (!AskTwo(a_net, b_net, q, channel, addr_net) || !OneHolder(q[0], q[1])) return false;
    if (held) *held = HeldPorts{q[0].named ? q[0].holder : 0, q[0].socket, q[1].socket};
    return true;
}

uint64_t SocketAt(uint16_t port_net, os::PortQuestions* channel, uint32_t addr_net) {
    if (!os::NamesUdpPortHolders()) return kAnySocket;
    os::UdpPortHolder p;
    p.port_net = port_net;
    p.addr_net = addr_net;
    p.ipv4_only = true;  // who sends from or receives at 127.x.x.x:port
    if (!os::FindUdpPortHolders(&p, 1, channel) || !p.held || p.contested) return 0;
    return p.socket;
}

bool ControlPortServes(uint16_t shared_net, uint16_t control_net, os::PortQuestions* channel) {
    if (!os::NamesUdpPortHolders()) return true;
    os::UdpPortHolder q[2];
    if (!AskTwo(shared_net, control_net, q, channel)) return false;
    if (!q[1].held || OneHolder(q[0], q[1])) return true;
    os::SetLastError(os::Consts().err_addr_in_use);
    return false;
}

}  // namespace nvx
