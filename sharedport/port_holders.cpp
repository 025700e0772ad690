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

os::Answer SameHolder(uint16_t a_net, uint16_t b_net, HeldPorts* held, os::PortQuestions* channel,
                      uint32_t addr_net) {
    if (!os::NamesUdpPortHolders()) {
        if (held) *held = HeldPorts{0, kAnySocket, kAnySocket};
        return os::Answer::kYes;
    }
    os::UdpPortHolder q[2];
    if (!AskTwo(a_net, b_net, q, channel, addr_net)) return os::Answer::kUnknown;
    if (!OneHolder(q[0], q[1])) return os::Answer::kNo;
    if (held) *held = HeldPorts{q[0].named ? q[0].holder : 0, q[0].socket, q[1].socket};
    return os::Answer::kYes;
}

bool SocketAt(uint16_t port_net, os::PortQuestions* channel, uint64_t* socket, uint32_t addr_net) {
    if (!os::NamesUdpPortHolders()) {
        *socket = kAnySocket;
        return true;
    }
    os::UdpPortHolder p;
    p.port_net = port_net;
    p.addr_net = addr_net;
    p.ipv4_only = true;  // who sends from or receives at 127.x.x.x:port
    if (!os::FindUdpPortHolders(&p, 1, channel)) return false;
    *socket = Alone(p) ? p.socket : 0;
    return true;
}

os::Answer CheckSocketAt(uint16_t port_net, uint64_t expected, os::PortQuestions* channel,
                         uint32_t addr_net) {
    uint64_t now = 0;
    if (!SocketAt(port_net, channel, &now, addr_net)) return os::Answer::kUnknown;
    return now != 0 && now == expected ? os::Answer::kYes : os::Answer::kNo;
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
