// Sends to a placeholder with the real command runner, between two network
// namespaces the test makes: the library's, and a device's whose interface has the
// MAC address M. What arrives at the device is captured there. Root only.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "nvx.h"
#include "support/local_host_fake.h"
#include "support/net.h"
#include "support/posix_netns.h"
#include "support/posix_netns_capture.h"
#include "support/temp_registry.h"
#include "udp_loopback.h"

namespace {

using nvx::test::ChildOutcome;
using nvx::test::UdpDatagram;

constexpr int kChildTimeoutMs = 30000;
constexpr int kFrameWaitMs = 3000;
constexpr char kDeviceMacText[] = "02:11:22:33:44:55";
const uint8_t kDeviceMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

struct Datagram {
    uint8_t dest[4];
    std::string text;
};

std::string Show(const std::vector<std::string>& args) {
    std::string out;
    nvx::test::RunIp(args, &out);
    return out;
}

// What the host's own namespace holds for the two placeholder targets; compared
// before and after, so that a test that leaked into the host would fail.
std::string HostEntries() {
    return Show({"-4", "neigh", "show", "to", "192.0.0.192"}) +
           Show({"-4", "neigh", "show", "to", "255.255.255.255"}) +
           Show({"-4", "route", "show", "table", "all", "to", "exact", "192.0.0.192/32"}) +
           Show({"-4", "route", "show", "table", "all", "to", "exact", "255.255.255.255/32"});
}

class DeviceNetwork : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string why = nvx::test::NamedNetnsUnavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        host_before_ = HostEntries();
        lib_ = nvx::test::Netns::Create("lib");
        dev_ = nvx::test::Netns::Create("dev");
        ASSERT_TRUE(lib_ && dev_) << "cannot make the namespaces";
        ASSERT_TRUE(nvx::test::AddVethPair(*lib_, "vl", *dev_, "vd", kDeviceMacText));
        ASSERT_TRUE(lib_->IpOk({"addr", "add", "10.0.0.5/24", "dev", "vl"}));
        ASSERT_TRUE(lib_->IpOk({"link", "set", "lo", "up"}));
        capture_ = nvx::test::FrameCapture::Open(*dev_, "vd");
        ASSERT_TRUE(capture_) << "cannot capture on the device's interface";
        port_ = static_cast<uint16_t>(20000 + getpid() % 20000);
    }

    void TearDown() override {
        capture_.reset();
        dev_.reset();
        lib_.reset();
        if (!IsSkipped()) {
            EXPECT_EQ(HostEntries(), host_before_) << "the host's own tables changed";
        }
    }

    // Sends each datagram with MAC M from a child in the library's namespace whose
    // host name resolves to local.
    void SendFromLibrary(const char* local, const std::vector<Datagram>& datagrams) {
        const uint16_t port = port_;
        const nvx::test::ChildResult r = nvx::test::RunInNetns(
            *lib_,
            [&] {
                nvx::test::TempRegistry registry;  // no file: both switches on
                nvx::test::LocalHostFake host(local);
                ASSERT_EQ(NVX_startup(), 0);
                const NVX_SOCKET s = NVX_socket(nvx::test::kInet, nvx::test::kDatagram, 0);
                ASSERT_NE(s, NVX_INVALID_SOCKET);
                for (const Datagram& d : datagrams) {
                    const nvx::SockAddr16 to =
                        nvx::test::Ipv4(d.dest[0], d.dest[1], d.dest[2], d.dest[3], port);
                    EXPECT_EQ(
                        NVX_sendto_addrORmac(s, d.text.data(), static_cast<int>(d.text.size()), 0,
                                             to.sa(), 16, kDeviceMac),
                        static_cast<int>(d.text.size()))
                        << d.text << ": error " << NVX_getlasterror();
                }
                NVX_closesocket(s);
                NVX_cleanup();
            },
            kChildTimeoutMs);
        EXPECT_EQ(r.outcome, ChildOutcome::kPassed) << r.detail;
    }

    // The frame at the device that carries text; fails the test when none came.
    bool Arrived(const std::string& text, nvx::test::CapturedFrame* frame, UdpDatagram* udp) {
        const uint16_t port = port_;
        const bool found = capture_->WaitFor(
            [&](const nvx::test::CapturedFrame& f) {
                UdpDatagram d;
                return nvx::test::ReadUdpDatagram(f, &d) && d.dst_port == port &&
                       std::string(d.data.begin(), d.data.end()) == text;
            },
            kFrameWaitMs, frame);
        EXPECT_TRUE(found) << "no frame with \"" << text << "\" reached the device";
        return found && nvx::test::ReadUdpDatagram(*frame, udp);
    }

    std::string LibShow(const std::vector<std::string>& args) {
        std::string out;
        lib_->Ip(args, &out);
        return out;
    }

    std::unique_ptr<nvx::test::Netns> lib_, dev_;
    std::unique_ptr<nvx::test::FrameCapture> capture_;
    std::string host_before_;
    uint16_t port_ = 0;
};

void ExpectBytes(const uint8_t* got, const std::vector<uint8_t>& want, const char* what) {
    EXPECT_EQ(std::vector<uint8_t>(got, got + want.size()), want) << what;
}

TEST_F(DeviceNetwork, DeviceAddressArrivesInAFrameToTheMac) {
    SendFromLibrary("10.0.0.5", {{{192, 0, 0, 192}, "to-device"}});
    nvx::test::CapturedFrame frame;
    UdpDatagram udp;
    ASSERT_TRUE(Arrived("to-device", &frame, &udp));
    ExpectBytes(frame.dst_mac, {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, "frame's destination");
    ExpectBytes(udp.dst_addr, {192, 0, 0, 192}, "IP destination");
    ExpectBytes(udp.src_addr, {10, 0, 0, 5}, "IP source");
    // The entries stay after the send.
    EXPECT_NE(LibShow({"-4", "neigh", "show", "to", "192.0.0.192"})
                  .find("dev vl lladdr 02:11:22:33:44:55 PERMANENT"),
              std::string::npos);
    const std::string route = LibShow({"-4", "route", "show", "to", "exact", "192.0.0.192/32"});
    EXPECT_NE(route.find("dev vl"), std::string::npos) << route;
    EXPECT_NE(route.find("src 10.0.0.5"), std::string::npos) << route;
}

TEST_F(DeviceNetwork, ZeroAddressArrivesAsBroadcastAndLeavesNoEntry) {
    SendFromLibrary("10.0.0.5", {{{192, 0, 0, 192}, "first"}, {{0, 0, 0, 0}, "to-everyone"}});
    nvx::test::CapturedFrame frame;
    UdpDatagram udp;
    ASSERT_TRUE(Arrived("to-everyone", &frame, &udp));
    ExpectBytes(udp.dst_addr, {255, 255, 255, 255}, "IP destination");
    // The pinned broadcast goes to the device's own MAC address.
    ExpectBytes(frame.dst_mac, {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, "frame's destination");

    const std::string neigh = LibShow({"-4", "neigh", "show"});
    const std::string routes = LibShow({"-4", "route", "show", "table", "all"});
    EXPECT_EQ(neigh.find("255.255.255.255"), std::string::npos) << neigh;
    EXPECT_EQ(routes.find("255.255.255.255"), std::string::npos) << routes;
    EXPECT_NE(neigh.find("192.0.0.192 dev vl lladdr 02:11:22:33:44:55 PERMANENT"),
              std::string::npos)
        << neigh;
    EXPECT_NE(routes.find("192.0.0.192 dev vl"), std::string::npos) << routes;
}

// A host name that resolves to a loopback address: the route goes where the kernel
// would send the target, and never with a loopback source.
TEST_F(DeviceNetwork, LoopbackLocalAddressFollowsTheKernelsRoute) {
    ASSERT_TRUE(lib_->IpOk({"route", "add", "default", "dev", "vl"}));
    SendFromLibrary("127.0.1.1", {{{192, 0, 0, 192}, "via-default"}});
    nvx::test::CapturedFrame frame;
    UdpDatagram udp;
    ASSERT_TRUE(Arrived("via-default", &frame, &udp));
    ExpectBytes(frame.dst_mac, {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, "frame's destination");
    ExpectBytes(udp.src_addr, {10, 0, 0, 5}, "IP source");
    const std::string route = LibShow({"-4", "route", "show", "to", "exact", "192.0.0.192/32"});
    EXPECT_NE(route.find("dev vl"), std::string::npos) << route;
    EXPECT_EQ(route.find("src 127."), std::string::npos) << route;
}

}  // namespace
