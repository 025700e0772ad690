// Network namespaces the probe tests of the tool run in: a network where nothing
// answers, and a device reached only through its MAC address. Root only.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "posix_tool.h"
#include "support/posix_netns.h"

namespace nvx::test {

inline constexpr int kNobody = 65534;
inline constexpr const char* kSilent = "198.51.100.7";  // on the namespace's dummy network
inline constexpr const char* kSilent2 = "198.51.100.8";
inline constexpr const char* kSilentNet6 = "2001:db8:100::";  // its IPv6 network, a /64

inline bool Matches(const std::string& text, const std::string& pattern) {
    return std::regex_match(text, std::regex(pattern));
}

inline std::string Show(const ProgramResult& r) {
    return "exit " + std::to_string(r.exit_code) + "\nstdout:\n" + r.out + "stderr:\n" + r.err;
}

// A namespace with loopback up and a network 198.51.100.0/24 (and 2001:db8:100::/64) on
// a veth pair whose other end, in a second namespace, has no address: requests go out
// and nothing answers.
class SilentNetwork {
  public:
    static std::unique_ptr<SilentNetwork> Make() {
        auto ns = Netns::Create("tool");
        auto void_ns = Netns::Create("void");
        if (!ns || !void_ns) return nullptr;
        if (!ns->IpOk({"link", "set", "lo", "up"}) || !AddVethPair(*ns, "nvx0", *void_ns, "nvx1") ||
            !ns->IpOk({"addr", "add", "198.51.100.1/24", "dev", "nvx0"}) ||
            !ns->IpOk({"addr", "add", "2001:db8:100::1/64", "dev", "nvx0", "nodad"}))
            return nullptr;
        return std::unique_ptr<SilentNetwork>(new SilentNetwork(std::move(ns), std::move(void_ns)));
    }

    // The tool run inside the namespace; as the user nobody when drop is set.
    ProgramSpec Tool(const std::vector<std::string>& args, bool drop = false) const {
        ProgramSpec spec = ToolSpec(args);
        const std::string path = "/run/netns/" + ns_->name();
        spec.before_exec = [path, drop] {
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) return false;
            if (!drop) return true;
            return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
        };
        return spec;
    }

    // The namespace on the far side of the link, where nothing has an address.
    const Netns& far_side() const { return *void_; }

  private:
    SilentNetwork(std::unique_ptr<Netns> ns, std::unique_ptr<Netns> void_ns)
        : ns_(std::move(ns)), void_(std::move(void_ns)) {}
    std::unique_ptr<Netns> ns_;
    std::unique_ptr<Netns> void_;
};

#define NVX_REQUIRE_SILENT_NETWORK(net)                                            \
    NVX_REQUIRE_TOOL();                                                            \
    if (!NamedNetnsUnavailable().empty()) GTEST_SKIP() << NamedNetnsUnavailable(); \
    auto net = SilentNetwork::Make();                                              \
    ASSERT_NE(net, nullptr) << "could not set up the namespace"

// ICMP needs raw sockets: root, or the capability.
#define NVX_REQUIRE_ROOT() \
    NVX_REQUIRE_TOOL();    \
    if (geteuid() != 0) GTEST_SKIP() << "ICMP probes need raw sockets (root)"

// A device reached only through its MAC address: its interface, in a namespace of its
// own, answers for 192.0.0.192 but never answers ARP, so only a frame sent straight to
// its MAC address gets there. The tool runs with 198.51.100.1 as its host name, the
// address the library routes placeholder sends through.
class DeviceBehindMac {
  public:
    static constexpr const char* kMac = "02:11:22:33:44:55";
    static constexpr const char* kHostMac = "02:11:22:33:44:01";

    static std::unique_ptr<DeviceBehindMac> Make() {
        auto host = Netns::Create("mac-host");
        auto device = Netns::Create("mac-dev");
        if (!host || !device) return nullptr;
        if (!host->IpOk({"link", "set", "lo", "up"}) ||
            !AddVethPair(*host, "nvx0", *device, "nvx1", kMac) ||
            !host->IpOk({"link", "set", "nvx0", "address", kHostMac}) ||
            !host->IpOk({"addr", "add", "198.51.100.1/24", "dev", "nvx0"}) ||
            !device->IpOk({"addr", "add", "198.51.100.2/24", "dev", "nvx1"}) ||
            !device->IpOk({"addr", "add", "192.0.0.192/32", "dev", "nvx1"}) ||
            !device->IpOk({"link", "set", "nvx1", "arp", "off"}) ||
            !device->IpOk({"neigh", "add", "198.51.100.1", "lladdr", kHostMac, "dev", "nvx1"}))
            return nullptr;
        return std::unique_ptr<DeviceBehindMac>(
            new DeviceBehindMac(std::move(host), std::move(device)));
    }

    ProgramSpec Tool(const std::vector<std::string>& args) const {
        ProgramSpec spec = ToolSpec(args);
        const std::string path = "/run/netns/" + host_->name();
        spec.before_exec = [path] {
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            const char name[] = "198.51.100.1";
            return fd >= 0 && setns(fd, CLONE_NEWNET) == 0 && unshare(CLONE_NEWUTS) == 0 &&
                   sethostname(name, sizeof name - 1) == 0;
        };
        return spec;
    }

  private:
    DeviceBehindMac(std::unique_ptr<Netns> host, std::unique_ptr<Netns> device)
        : host_(std::move(host)), device_(std::move(device)) {}
    std::unique_ptr<Netns> host_, device_;
};

}  // namespace nvx::test
