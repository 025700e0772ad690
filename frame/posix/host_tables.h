// The host's neighbour (address-resolution) table and IPv4 routes, reached through
// route netlink. Addresses are 4 bytes in network order; interfaces are indexes.
//
// Results: 0 when the kernel answered (whether or not it agreed), -1 when the
// request could not be made or no answer came.
#pragma once

#include <cstdint>

#include "frame/posix/netlink.h"

namespace nvx::os::hosttables {

// The interface the kernel would send to target through, when it is one that can
// carry a frame to another host (not the loopback device, not a local address).
// 0 with *ifindex set, 1 when there is no such route, -1 on failure.
int InterfaceRoutingTo(netlink::Socket& nl, const uint8_t* target, int* ifindex);
// The interface holding the local address. 0 with *ifindex set, 1 when no
// interface holds it, -1 on failure.
int InterfaceHolding(netlink::Socket& nl, const uint8_t* local, int* ifindex);
// Whether the interface is a loopback device. 0 with *loopback set, -1 on failure.
int IsLoopbackInterface(netlink::Socket& nl, int ifindex, bool* loopback);

// Makes target a permanent neighbour at mac on the interface (replacing any entry).
int PinNeighbour(netlink::Socket& nl, int ifindex, const uint8_t* target, const uint8_t* mac);
// Deletes target's neighbour entries on every interface.
int DeleteNeighbours(netlink::Socket& nl, const uint8_t* target);

// Adds (or replaces) the host route to target, straight out of the interface, with
// prefsrc as the source when not null. Marked as a static route.
int AddHostRoute(netlink::Socket& nl, const uint8_t* target, int ifindex, const uint8_t* prefsrc);
// Deletes the static host route to target from the main table.
int DeleteHostRoute(netlink::Socket& nl, const uint8_t* target);

}  // namespace nvx::os::hosttables
