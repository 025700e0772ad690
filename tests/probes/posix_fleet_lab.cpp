#include "posix_fleet_lab.h"

#include <cstdio>
#include <fstream>

namespace nvx::test {
namespace {

constexpr char kAnsweringMac[] = "02:6e:76:78:00:02";
constexpr char kSilentMac[] = "02:6e:76:78:00:06";

std::string Dotted(int net, uint32_t i) {
    return "10." + std::to_string(net) + "." + std::to_string((i >> 8) & 0xFF) + "." +
           std::to_string(i & 0xFF);
}

// The address as RFC 5952 writes it: the prefix ends in "::", so the last group alone
// follows it, and nothing for 0.
std::string Hex6(const char* prefix, uint32_t i) {
    if ((i & 0xFFFF) == 0) return prefix;
    char group[8];
    std::snprintf(group, sizeof group, "%x", static_cast<unsigned>(i & 0xFFFF));
    return std::string(prefix) + group;
}

bool Forward(const Netns& ns) {
    return RunInNetns(
               ns,
               [] {
                   std::ofstream f("/proc/sys/net/ipv4/ip_forward");
                   f << "1\n";
                   std::ofstream f6("/proc/sys/net/ipv6/conf/all/forwarding");
                   f6 << "1\n";
               },
               5000)
               .outcome == ChildOutcome::kPassed;
}

// The IPv6 side: addresses without duplicate detection (usable at once), permanent
// neighbours for the two routers, the answering /112 local to its side and the
// silent one a blackhole.
bool AddIpv6(const Netns& p, const Netns& a, const Netns& s) {
    return p.IpOk({"addr", "add", "2001:db8:200::1/64", "dev", "pa", "nodad"}) &&
           a.IpOk({"addr", "add", "2001:db8:200::2/64", "dev", "ap", "nodad"}) &&
           p.IpOk({"addr", "add", "2001:db8:200:1::1/64", "dev", "ps", "nodad"}) &&
           s.IpOk({"addr", "add", "2001:db8:200:1::2/64", "dev", "sp", "nodad"}) &&
           p.IpOk({"addr", "add", "fe80::1/64", "dev", "pa", "nodad"}) &&
           a.IpOk({"addr", "add", "fe80::a/64", "dev", "ap", "nodad"}) &&
           p.IpOk({"neigh", "replace", "2001:db8:200::2", "lladdr", kAnsweringMac, "dev", "pa",
                   "nud", "permanent"}) &&
           p.IpOk({"neigh", "replace", "fe80::a", "lladdr", kAnsweringMac, "dev", "pa", "nud",
                   "permanent"}) &&
           p.IpOk({"neigh", "replace", "2001:db8:200:1::2", "lladdr", kSilentMac, "dev", "ps",
                   "nud", "permanent"}) &&
           p.IpOk({"-6", "route", "add", "2001:db8:201::/112", "via", "2001:db8:200::2"}) &&
           p.IpOk({"-6", "route", "add", "2001:db8:202::/112", "via", "2001:db8:200:1::2"}) &&
           a.IpOk({"-6", "route", "add", "local", "2001:db8:201::/112", "dev", "lo"}) &&
           s.IpOk({"-6", "route", "add", "blackhole", "2001:db8:202::/112"});
}

}  // namespace

std::string FleetLab::Answering(uint32_t i) {
    return Dotted(201, i);
}

std::string FleetLab::Silent(uint32_t i) {
    return Dotted(202, i);
}

std::string FleetLab::Answering6(uint32_t i) {
    return Hex6("2001:db8:201::", i);
}

std::string FleetLab::Silent6(uint32_t i) {
    return Hex6("2001:db8:202::", i);
}

std::unique_ptr<FleetLab> FleetLab::Create(std::string* why) {
    *why = NamedNetnsUnavailable();
    if (!why->empty()) return nullptr;
    std::unique_ptr<FleetLab> lab(new FleetLab);
    lab->prober_ = Netns::Create("fleet-p");
    lab->answering_ = Netns::Create("fleet-a");
    lab->silent_ = Netns::Create("fleet-s");
    if (!lab->prober_ || !lab->answering_ || !lab->silent_) {
        *why = "could not make the namespaces";
        return nullptr;
    }
    const Netns& p = *lab->prober_;
    const Netns& a = *lab->answering_;
    const Netns& s = *lab->silent_;
    const bool ok =
        AddVethPair(p, "pa", a, "ap", kAnsweringMac) && AddVethPair(p, "ps", s, "sp", kSilentMac) &&
        p.IpOk({"link", "set", "lo", "up"}) && a.IpOk({"link", "set", "lo", "up"}) &&
        p.IpOk({"addr", "add", "10.200.0.1/30", "dev", "pa"}) &&
        a.IpOk({"addr", "add", "10.200.0.2/30", "dev", "ap"}) &&
        p.IpOk({"addr", "add", "10.200.0.5/30", "dev", "ps"}) &&
        s.IpOk({"addr", "add", "10.200.0.6/30", "dev", "sp"}) &&
        p.IpOk({"neigh", "replace", "10.200.0.2", "lladdr", kAnsweringMac, "dev", "pa", "nud",
                "permanent"}) &&
        p.IpOk({"neigh", "replace", "10.200.0.6", "lladdr", kSilentMac, "dev", "ps", "nud",
                "permanent"}) &&
        p.IpOk({"route", "add", "10.201.0.0/16", "via", "10.200.0.2"}) &&
        p.IpOk({"route", "add", "10.202.0.0/16", "via", "10.200.0.6"}) &&
        a.IpOk({"route", "add", "local", "10.201.0.0/16", "dev", "lo"}) &&
        s.IpOk({"route", "add", "blackhole", "10.202.0.0/16"}) && AddIpv6(p, a, s) && Forward(s);
    if (!ok) {
        *why = "could not set up the links and routes";
        return nullptr;
    }
    return lab;
}

}  // namespace nvx::test
