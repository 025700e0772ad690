// Permanent neighbour entries.
#include <sys/socket.h>

#include <linux/neighbour.h>
#include <linux/rtnetlink.h>

#include <cstring>

#include "frame/posix/host_tables.h"

namespace nvx::os::hosttables {
namespace {

// The kernel keeps neighbour entries per interface, so one address can appear several times;
// CollectEntry stores at most this many.
constexpr int kMaxEntries = 64;

struct NeighbourScan {
    uint8_t target[4];
    int ifindexes[kMaxEntries];
    int count = 0;
};

// Returns true even after a match, since other interfaces may hold an entry for the same address.
bool CollectEntry(void* context, const nlmsghdr* msg) {
    if (msg->nlmsg_type != RTM_NEWNEIGH) return true;
    auto* scan = static_cast<NeighbourScan*>(context);
    const auto* ndm = static_cast<const ndmsg*>(NLMSG_DATA(msg));
    netlink::Attrs attrs(msg, sizeof *ndm);
    uint8_t dst[4];
    if (ndm->ndm_family != AF_INET || !attrs.Get32(NDA_DST, dst)) return true;
    if (std::memcmp(dst, scan->target, 4) != 0) return true;
    if (scan->count < kMaxEntries) scan->ifindexes[scan->count++] = ndm->ndm_ifindex;
    return true;
}

// Builds the part that adding and deleting share. The result is 36 bytes long and can still grow:
// PinNeighbour's 6-byte hardware address takes 12 more with its header and padding, making 48.
netlink::Request NeighbourRequest(uint16_t type, uint16_t flags, int ifindex, const uint8_t* target,
                                  uint16_t state) {
    netlink::Request req(type, flags);
    auto* ndm = req.Fixed<ndmsg>();
    ndm->ndm_family = AF_INET;
    ndm->ndm_ifindex = ifindex;
    ndm->ndm_state = state;
    req.AddAttr(NDA_DST, target, 4);
    return req;
}

}  // namespace

int PinNeighbour(netlink::Socket& nl, int ifindex, const uint8_t* target, const uint8_t* mac) {
    // Create and replace together make this work whether or not an entry exists; a permanent entry
    // does not age out.
    netlink::Request req = NeighbourRequest(RTM_NEWNEIGH, NLM_F_CREATE | NLM_F_REPLACE, ifindex,
                                            target, NUD_PERMANENT);
    req.AddAttr(NDA_LLADDR, mac, 6);
    int kernel_error = 0;
    return nl.Change(req, &kernel_error);
}

int DeleteNeighbours(netlink::Socket& nl, const uint8_t* target) {
    netlink::Request dump(RTM_GETNEIGH, NLM_F_DUMP);
    dump.Fixed<ndmsg>()->ndm_family = AF_INET;
    NeighbourScan scan;
    std::memcpy(scan.target, target, 4);
    int kernel_error = 0;
    // Matches are gathered first and deleted afterwards, because a Change from inside the visitor
    // would overwrite the receive buffer that is still being walked.
    if (nl.Query(dump, CollectEntry, &scan, &kernel_error) != 0) return -1;
    for (int i = 0; i < scan.count; ++i) {
        netlink::Request req = NeighbourRequest(RTM_DELNEIGH, 0, scan.ifindexes[i], target, 0);
        // Only a failed exchange stops the loop; when the kernel refuses one deletion, the next
        // interface is still tried.
        if (nl.Change(req, &kernel_error) != 0) return -1;
    }
    return 0;
}

}  // namespace nvx::os::hosttables
