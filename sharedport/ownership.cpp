// Who owns the shared port: the exclusive binds that elect the owner, the group
// membership of its shared socket, and giving the port up again.
#include <cstring>

#include "frame/platform.h"
#include "sharedport/binding.h"
#include "sharedport/messages.h"
#include "sharedport/relay_thread.h"
#include "sharedport/udp.h"

namespace nvx {
namespace {

// Bounds the control messages read when giving the port up, whatever keeps arriving.
constexpr int kMaxQueuedControl = 1024;

// Binds a new socket so that no other socket can share its port. 1 when bound; 0
// when the port is in use; -1 when refused otherwise (a privileged port, no socket).
// On failure the socket is closed and *s invalid.
int BindExclusively(NVX_SOCKET* s, int protocol, const char* addr_text, uint16_t port_net) {
    SockAddr16 addr;
    if (!FillSharedPortAddr(addr_text, NVX_ntohs(port_net), &addr)) return -1;
    *s = OpenUdpSocket(protocol);
    if (*s == NVX_INVALID_SOCKET) return -1;
    if (os::BindExclusive(*s, addr.sa(), static_cast<int>(sizeof addr)) == 0) return 1;
    // Only a port held by another socket makes this binder a client; a bind refused
    // for lack of privilege would leave a client that no owner can ever serve.
    int in_use = os::LastError() == os::Consts().err_addr_in_use;
    CloseUdpSocket(s);
    return in_use ? 0 : -1;
}

}  // namespace

int TakeSharedPortOwnership(SharedPortBinding* b) {
    int got = BindExclusively(&b->shared_socket, kUdpProtocol, "0.0.0.0", b->shared_port);
    if (got != 1) return got;
    if (b->group) SetGroupMembership(b->shared_socket, b->group, 0);
    MakeNonBlocking(b->shared_socket);
    // Control messages come only from loopback: a socket on 127.0.0.1 keeps a flood
    // from the network away from the relay thread.
    got = BindExclusively(&b->control_socket, kDefaultProtocol, "127.0.0.1", b->control_port);
    if (got != 1) {
        CloseUdpSocket(&b->shared_socket);
        return got;
    }
    MakeNonBlocking(b->control_socket);
    b->is_owner.store(1, std::memory_order_relaxed);
    return 1;
}

int SetGroupMembership(NVX_SOCKET s, const char* group, int mode) {
    if (mode != 0 && mode != 1) return -1;
    // The group, then the interface address 0 (any), each in network byte order.
    const uint32_t request[2] = {NVX_inet_addr(group), 0};
    const os::Constants& c = os::Consts();
    int option = mode == 0 ? c.ip_add_membership : c.ip_drop_membership;
    return NVX_setsockopt(s, c.ipproto_ip, option, request, static_cast<int>(sizeof request));
}

void GiveUpOwnership(SharedPortBinding* b) {
    // Registers already queued still count: a binder that registered just before the
    // owner left would otherwise miss the notice and stay deaf until it binds again.
    for (int i = 0; i < kMaxQueuedControl && HandleControlMessage(b); ++i) {
    }
    CloseUdpSocket(&b->control_socket);
    if (b->group) SetGroupMembership(b->shared_socket, b->group, 1);
    CloseUdpSocket(&b->shared_socket);
    // Both ports are free now, so a client that hears the notice can take them.
    for (const SharedPortClient* c = b->clients; c; c = c->next) {
        SendByte(b->notice_socket, NVX_SP_OWNER_GONE, c->address, c->notice_port);
    }
    ReleaseClients(&b->clients);
    b->is_owner.store(0, std::memory_order_relaxed);
}

int SendSharedPortControl(SharedPortBinding* b, uint8_t type) {
    SockAddr16 to;
    if (!FillSharedPortAddr("localhost", NVX_ntohs(b->control_port), &to)) return -1;
    ControlMessage msg{type, to.addr_net(), b->notice_port, b->data_port};
    uint8_t wire[NVX_SP_CONTROL_SIZE];
    WriteControlMessage(wire, msg);
    return _NVX_sendto(b->notice_socket, wire, NVX_SP_CONTROL_SIZE, 0, to.sa(),
                       static_cast<int>(sizeof to));
}

}  // namespace nvx
