// Who holds a local UDP port: one socket-diagnostics dump of the host's IPv4 UDP
// sockets, each with its local port and the user id of its owner.
#include <linux/inet_diag.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "frame/platform.h"
#include "frame/posix/fail.h"
#include "frame/posix/netlink.h"
#include "frame/seam_store.h"

namespace nvx::os {
namespace {

struct Asked {
    UdpPortHolder* ports;
    size_t count;
};

void Note(UdpPortHolder* p, uint64_t holder) {
    if (p->held && p->holder != holder) p->contested = true;
    p->held = true;
    p->named = true;
    p->holder = holder;
}

bool ReadSocket(void* context, const nlmsghdr* msg) {
    if (msg->nlmsg_type != SOCK_DIAG_BY_FAMILY) return true;
    if (msg->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return true;
    const auto* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(msg));
    const auto* asked = static_cast<const Asked*>(context);
    for (size_t i = 0; i < asked->count; ++i) {
        if (asked->ports[i].port_net == d->id.idiag_sport) Note(&asked->ports[i], d->idiag_uid);
    }
    return true;
}

}  // namespace

bool RealFindUdpPortHolders(UdpPortHolder* ports, size_t count) {
    netlink::Socket nl(NETLINK_SOCK_DIAG);
    if (!nl.ok()) {
        posix::FailFromErrno();
        return false;
    }
    netlink::Request req(SOCK_DIAG_BY_FAMILY, NLM_F_DUMP);
    auto* r = req.Fixed<inet_diag_req_v2>();
    r->sdiag_family = AF_INET;
    r->sdiag_protocol = IPPROTO_UDP;
    r->idiag_states = ~0u;  // bound, connected or not: every state
    Asked asked{ports, count};
    int kernel_error = 0;
    if (nl.Query(req, ReadSocket, &asked, &kernel_error) != 0) {
        posix::FailWith(ETIMEDOUT);
        return false;
    }
    if (kernel_error != 0) {
        posix::FailWith(kernel_error);
        return false;
    }
    return true;
}

bool NamesUdpPortHolders() {
    return true;
}

}  // namespace nvx::os
