// The command runner on Linux. Linux has no "arp -s" / "route add" of the Windows
// kind, so the four fixed command lines are read back and carried out through route
// netlink instead: no program is started, no shell, no PATH, and nothing of the
// caller's is inherited by anyone.
//
// "route add T L" puts a host route to T on the interface that holds L, with L as
// its source. When L is a loopback address (a host name often resolves to 127.0.1.1)
// the route goes on the interface the kernel would route T through, with the
// kernel's choice of source. The neighbour entry of the last "arp -s" for T is put
// on that interface too, so entry and route always meet.
//
// "arp -s T M" pins T to M on the interface the kernel routes T through now. When
// there is no such route (a lab network without a default route), the pin waits
// for the "route add" that the library always runs next, which decides the
// interface.
//
// "route delete T" removes the static host route to T; "arp -d T" removes T's
// neighbour entries on every interface.
//
// 0 means the kernel was asked and answered, even when it refused, as a program
// that ran and reported an error of its own; -1 means the line is not one of the
// four forms or the change could not be asked for at all.
#include <cstring>
#include <mutex>

#include "frame/host_command.h"
#include "frame/platform.h"
#include "frame/posix/host_tables.h"
#include "frame/seam_store.h"

namespace nvx::os {
namespace {

namespace ht = hosttables;

// The MAC address of the last "arp -s", waiting for its route.
struct PendingPin {
    bool valid = false;
    uint8_t target[4] = {};
    uint8_t mac[6] = {};
};
std::mutex g_pin_mutex;
PendingPin g_pin;

void RememberPin(const HostCommand& cmd) {
    std::lock_guard<std::mutex> hold(g_pin_mutex);
    g_pin.valid = true;
    std::memcpy(g_pin.target, cmd.target, sizeof g_pin.target);
    std::memcpy(g_pin.mac, cmd.mac, sizeof g_pin.mac);
}

bool PinFor(const uint8_t* target, uint8_t* mac) {
    std::lock_guard<std::mutex> hold(g_pin_mutex);
    if (!g_pin.valid || std::memcmp(g_pin.target, target, 4) != 0) return false;
    std::memcpy(mac, g_pin.mac, sizeof g_pin.mac);
    return true;
}

void ForgetPin(const uint8_t* target) {
    std::lock_guard<std::mutex> hold(g_pin_mutex);
    if (std::memcmp(g_pin.target, target, 4) == 0) g_pin.valid = false;
}

int PinNeighbourCommand(netlink::Socket& nl, const HostCommand& cmd) {
    RememberPin(cmd);
    int ifindex = 0;
    const int found = ht::InterfaceRoutingTo(nl, cmd.target, &ifindex);
    if (found < 0) return -1;
    if (found > 0) return 0;  // placed with the route
    return ht::PinNeighbour(nl, ifindex, cmd.target, cmd.mac);
}

// The interface for a route to target through local; *use_source tells whether
// local can be the route's source.
int RouteInterface(netlink::Socket& nl, const HostCommand& cmd, int* ifindex, bool* use_source) {
    bool loopback = cmd.local[0] == 127;
    if (!loopback) {
        const int held = ht::InterfaceHolding(nl, cmd.local, ifindex);
        if (held != 0) return -1;  // no interface holds it: not a local address
        if (ht::IsLoopbackInterface(nl, *ifindex, &loopback) != 0) return -1;
    }
    *use_source = !loopback;
    if (!loopback) return 0;
    return ht::InterfaceRoutingTo(nl, cmd.target, ifindex) == 0 ? 0 : -1;
}

int AddRouteCommand(netlink::Socket& nl, const HostCommand& cmd) {
    int ifindex = 0;
    bool use_source = false;
    if (RouteInterface(nl, cmd, &ifindex, &use_source) != 0) return -1;
    if (ht::AddHostRoute(nl, cmd.target, ifindex, use_source ? cmd.local : nullptr) != 0) {
        return -1;
    }
    uint8_t mac[6];
    if (PinFor(cmd.target, mac)) return ht::PinNeighbour(nl, ifindex, cmd.target, mac);
    return 0;
}

int DeleteNeighbourCommand(netlink::Socket& nl, const HostCommand& cmd) {
    ForgetPin(cmd.target);
    return ht::DeleteNeighbours(nl, cmd.target);
}

int CarryOut(const HostCommand& cmd) {
    netlink::Socket nl;
    if (!nl.ok()) return -1;
    switch (cmd.kind) {
        case HostCommandKind::kPinNeighbour:
            return PinNeighbourCommand(nl, cmd);
        case HostCommandKind::kAddHostRoute:
            return AddRouteCommand(nl, cmd);
        case HostCommandKind::kDeleteHostRoute:
            return ht::DeleteHostRoute(nl, cmd.target);
        case HostCommandKind::kDeleteNeighbour:
            return DeleteNeighbourCommand(nl, cmd);
    }
    return -1;
}

}  // namespace

int RunCommand(const char* command_line) {
    if (const CommandRunnerFn replacement = seams::CommandRunner())
        return replacement(command_line);
    HostCommand cmd;
    if (!ParseHostCommand(command_line, &cmd)) return -1;
    return CarryOut(cmd);
}

}  // namespace nvx::os
