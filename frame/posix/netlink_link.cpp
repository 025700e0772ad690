// Interfaces and the addresses they hold.
#include <sys/socket.h>

#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>

#include <cstring>

#include "frame/posix/host_tables.h"

namespace nvx::os::hosttables {
namespace {

// The caller fills local before the query; MatchAddress fills in the rest.
struct AddressScan {
    uint8_t local[4];
    int ifindex = 0;
    bool found = false;
};

// Returning true moves on to the next message; the first match returns false, so a later interface
// with the same address does not replace it.
bool MatchAddress(void* context, const nlmsghdr* msg) {
    if (msg->nlmsg_type != RTM_NEWADDR) return true;
    auto* scan = static_cast<AddressScan*>(context);
    const auto* ifa = static_cast<const ifaddrmsg*>(NLMSG_DATA(msg));
    netlink::Attrs attrs(msg, sizeof *ifa);
    uint8_t addr[4];
    // IFA_LOCAL is the interface's own address; IFA_ADDRESS the peer on a
    // point-to-point link, and the same address everywhere else.
    if (ifa->ifa_family != AF_INET ||
        !(attrs.Get32(IFA_LOCAL, addr) || attrs.Get32(IFA_ADDRESS, addr))) {
        return true;
    }
    if (std::memcmp(addr, scan->local, 4) != 0) return true;
    scan->ifindex = static_cast<int>(ifa->ifa_index);
    scan->found = true;
    return false;
}

// found tells an interface whose flags are all zero from an answer that held no link message.
struct LinkAnswer {
    bool found = false;
    unsigned flags = 0;
};

bool ReadLink(void* context, const nlmsghdr* msg) {
    if (msg->nlmsg_type != RTM_NEWLINK) return true;
    auto* answer = static_cast<LinkAnswer*>(context);
    answer->flags = static_cast<const ifinfomsg*>(NLMSG_DATA(msg))->ifi_flags;
    answer->found = true;
    return false;
}

}  // namespace

// Returns 0 with *ifindex set, 1 when no interface holds the address, and -1 when the kernel
// refused or did not answer. *ifindex is left alone unless the result is 0.
int InterfaceHolding(netlink::Socket& nl, const uint8_t* local, int* ifindex) {
    // The request names only the address family, so the kernel lists every IPv4 address and the
    // comparison is done in MatchAddress.
    netlink::Request req(RTM_GETADDR, NLM_F_DUMP);
    req.Fixed<ifaddrmsg>()->ifa_family = AF_INET;
    AddressScan scan;
    std::memcpy(scan.local, local, 4);
    int kernel_error = 0;
    if (nl.Query(req, MatchAddress, &scan, &kernel_error) != 0 || kernel_error != 0) return -1;
    if (!scan.found) return 1;
    *ifindex = scan.ifindex;
    return 0;
}

int IsLoopbackInterface(netlink::Socket& nl, int ifindex, bool* loopback) {
    // Without the dump flag the index selects a single link, and Query returns after the first
    // message with its sequence number.
    netlink::Request req(RTM_GETLINK, 0);
    req.Fixed<ifinfomsg>()->ifi_index = ifindex;
    LinkAnswer answer;
    int kernel_error = 0;
    if (nl.Query(req, ReadLink, &answer, &kernel_error) != 0 || kernel_error != 0 ||
        !answer.found) {
        return -1;
    }
    *loopback = (answer.flags & IFF_LOOPBACK) != 0;
    return 0;
}

}  // namespace nvx::os::hosttables
