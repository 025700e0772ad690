// Host routes and route look-ups.
#include <sys/socket.h>

#include <linux/rtnetlink.h>

#include "frame/posix/host_tables.h"

namespace nvx::os::hosttables {
namespace {

struct RouteAnswer {
    bool found = false;
    unsigned char type = RTN_UNSPEC;
    int ifindex = 0;
};

// Takes the first route message and stops. A route without an output interface leaves found false,
// which the caller treats as no route.
bool ReadRoute(void* context, const nlmsghdr* msg) {
    if (msg->nlmsg_type != RTM_NEWROUTE) return true;
    auto* answer = static_cast<RouteAnswer*>(context);
    const auto* rtm = static_cast<const rtmsg*>(NLMSG_DATA(msg));
    netlink::Attrs attrs(msg, sizeof *rtm);
    uint32_t oif = 0;
    answer->found = attrs.Get32(RTA_OIF, &oif);
    answer->type = rtm->rtm_type;
    answer->ifindex = static_cast<int>(oif);
    return false;
}

// Adding and deleting both go through here, so a deletion names the same main table, static
// protocol and full 32-bit prefix that the addition used. The returned pointer lies inside req, so
// the caller can still set scope and type after the attribute is added.
rtmsg* HostRouteHeader(netlink::Request& req, const uint8_t* target) {
    auto* rtm = req.Fixed<rtmsg>();
    rtm->rtm_family = AF_INET;
    rtm->rtm_dst_len = 32;
    rtm->rtm_table = RT_TABLE_MAIN;
    rtm->rtm_protocol = RTPROT_STATIC;
    req.AddAttr(RTA_DST, target, 4);
    return rtm;
}

}  // namespace

// Returns 0 with *ifindex set, 1 when no usable route exists, and -1 when an exchange failed.
int InterfaceRoutingTo(netlink::Socket& nl, const uint8_t* target, int* ifindex) {
    netlink::Request req(RTM_GETROUTE, 0);
    auto* rtm = req.Fixed<rtmsg>();
    rtm->rtm_family = AF_INET;
    rtm->rtm_dst_len = 32;
    req.AddAttr(RTA_DST, target, 4);
    RouteAnswer answer;
    int kernel_error = 0;
    if (nl.Query(req, ReadRoute, &answer, &kernel_error) != 0) return -1;
    // A refusal here means no route (network unreachable and the like).
    if (kernel_error != 0 || !answer.found) return 1;
    // Other types, such as local, blackhole or unreachable, do not lead out to a neighbour, so
    // they count as no route.
    if (answer.type != RTN_UNICAST && answer.type != RTN_BROADCAST) return 1;
    bool loopback = false;
    // This second exchange can reuse the socket because ReadRoute has already copied the first
    // answer out of the receive buffer.
    if (IsLoopbackInterface(nl, answer.ifindex, &loopback) != 0) return -1;
    if (loopback) return 1;
    *ifindex = answer.ifindex;
    return 0;
}

int AddHostRoute(netlink::Socket& nl, const uint8_t* target, int ifindex, const uint8_t* prefsrc) {
    netlink::Request req(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_REPLACE);
    rtmsg* rtm = HostRouteHeader(req, target);
    // Link scope marks the target as directly reachable through the interface, which is why no
    // gateway attribute is added.
    rtm->rtm_scope = RT_SCOPE_LINK;
    rtm->rtm_type = RTN_UNICAST;
    const uint32_t oif = static_cast<uint32_t>(ifindex);
    req.AddAttr(RTA_OIF, &oif, sizeof oif);
    // With a null prefsrc the attribute is left out and the kernel chooses the source address.
    if (prefsrc) req.AddAttr(RTA_PREFSRC, prefsrc, 4);
    int kernel_error = 0;
    return nl.Change(req, &kernel_error);
}

int DeleteHostRoute(netlink::Socket& nl, const uint8_t* target) {
    netlink::Request req(RTM_DELROUTE, 0);
    rtmsg* rtm = HostRouteHeader(req, target);
    // Any scope and type; only static routes, so kernel, boot-time and daemon routes
    // to the same address are never taken away.
    rtm->rtm_scope = RT_SCOPE_NOWHERE;
    rtm->rtm_type = RTN_UNSPEC;
    int kernel_error = 0;
    // The kernel's verdict is not passed on: deleting a route that does not exist still returns 0,
    // and -1 means that the exchange itself failed.
    return nl.Change(req, &kernel_error);
}

}  // namespace nvx::os::hosttables
