// Who owns the shared port: the exclusive binds that elect the owner, the group
// membership of its shared socket, and giving the port up again.
#include <cstring>

#include "frame/platform.h"
#include "sharedport/binding.h"
#include "sharedport/messages.h"
#include "sharedport/relay_thread.h"
#include "sharedport/udp.h"
#include "sockets/inet_text.h"

namespace nvx {
namespace {

// Bounds the control messages read when giving the port up, whatever keeps arriving.
constexpr int kMaxQueuedControl = 1024;
// The shared socket's queue: a burst of traps waits for the relay thread in it.
constexpr int kSharedQueueBytes = 16 << 20;

// Binds a new socket so that no other socket can share its port. False, with the
// bind's error kept as the last error, the socket closed and *s invalid, on failure.
bool BindExclusively(NVX_SOCKET* s, int protocol, uint32_t addr_net, uint16_t port_net) {
    const SockAddr16 addr = Ipv4Addr(addr_net, port_net);
    *s = OpenUdpSocket(protocol);
    if (*s == NVX_INVALID_SOCKET) return false;
    if (os::BindExclusive(*s, addr.sa(), static_cast<int>(sizeof addr)) == 0) return true;
    const int error = os::LastError();
    CloseUdpSocket(s);
    os::SetLastError(error);
    return false;
}

}  // namespace

bool TakeSharedPort(SharedPortBinding* b) {
    if (!BindExclusively(&b->shared_socket, kUdpProtocol, kAnyAddrNet, b->shared_port)) {
        return false;
    }
    if (b->group) SetGroupMembership(b->shared_socket, b->group, GroupChange::kJoin);
    MakeNonBlocking(b->shared_socket);
    os::EnlargeReceiveBuffer(b->shared_socket, kSharedQueueBytes);
    return true;
}

bool TakeControlPort(SharedPortBinding* b) {
    // Control messages come only from loopback: a socket on 127.0.0.1 keeps a flood
    // from the network away from the relay thread.
    if (!BindExclusively(&b->control_socket, kDefaultProtocol, LoopbackAddrNet(),
                         b->control_port)) {
        return false;
    }
    MakeNonBlocking(b->control_socket);
    b->lacks_control = false;
    return true;
}

bool TakeSharedPortOwnership(SharedPortBinding* b) {
    if (!TakeSharedPort(b)) return false;
    if (!TakeControlPort(b)) {
        const int error = os::LastError();
        CloseUdpSocket(&b->shared_socket);
        os::SetLastError(error);
        return false;
    }
    // Release: a reply from the shared port (reply.cpp) reads the socket after this.
    b->is_owner.store(1, std::memory_order_release);
    return true;
}

bool SetGroupMembership(NVX_SOCKET s, const char* group, GroupChange change) {
    // The group, then the interface address 0 (any), each in network byte order.
    const uint32_t request[2] = {ParseInetAddr(group), 0};
    const os::Constants& c = os::Consts();
    const int option = change == GroupChange::kJoin ? c.ip_add_membership : c.ip_drop_membership;
    return os::SetSockOpt(s, c.ipproto_ip, option, request, static_cast<int>(sizeof request)) == 0;
}

void GiveUpOwnership(SharedPortBinding* b) {
    // Registers already queued still count: a binder that registered just before the
    // owner left would otherwise miss the notice and stay deaf until it binds again.
    for (int i = 0; i < kMaxQueuedControl && HandleControlMessage(b); ++i) {
    }
    // No reply starts from the shared socket once it is being closed.
    b->is_owner.store(0, std::memory_order_release);
    CloseUdpSocket(&b->control_socket);
    if (b->group) SetGroupMembership(b->shared_socket, b->group, GroupChange::kLeave);
    CloseUdpSocket(&b->shared_socket);
    // Both ports are free now, so a client that hears the notice can take them.
    for (const SharedPortClient* c = b->clients.head; c; c = c->next) {
        SendByte(b->notice_socket, kOwnerGoneType, c->address, c->notice_port);
    }
    ReleaseClients(&b->clients);
    b->lacks_control = false;
}

bool SendSharedPortControl(SharedPortBinding* b, uint8_t type) {
    const SockAddr16 to = Ipv4Addr(LoopbackAddrNet(), b->control_port);
    ControlMessage msg{type, to.addr_net(), b->notice_port, b->data_port};
    uint8_t wire[kControlMessageSize];
    WriteControlMessage(wire, msg);
    return os::SendTo(b->notice_socket, wire, kControlMessageSize, 0, to.sa(),
                      static_cast<int>(sizeof to)) == kControlMessageSize;
}

}  // namespace nvx
