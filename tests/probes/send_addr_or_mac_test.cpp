// Sends that never take the placeholder path, so they stay on loopback.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "nvx.h"
#include "support/command_recorder.h"
#include "support/net.h"
#include "udp_loopback.h"

namespace {

using nvx::SockAddr16;
using nvx::test::Ipv4;

const uint8_t kMac[6] = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};

class SendPlainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(NVX_startup(), 0);
        receiver_ = nvx::test::BoundSocket(nvx::test::kDatagram);
        ASSERT_TRUE(receiver_.valid());
        port_ = nvx::test::PortOf(receiver_.get());
        sender_ = nvx::test::BoundSocket(nvx::test::kDatagram);
        ASSERT_TRUE(sender_.valid());
    }
    void TearDown() override {
        sender_.Reset();
        receiver_.Reset();
        NVX_cleanup();
    }

    nvx::test::CommandRecorder recorder_;
    nvx::test::Socket receiver_;
    nvx::test::Socket sender_;
    uint16_t port_ = 0;
};

TEST_F(SendPlainTest, OrdinaryAddressIgnoresMac) {
    const SockAddr16 to = nvx::test::LoopbackAddr(port_);
    EXPECT_EQ(NVX_sendto_addrORmac(sender_.get(), "plain", 5, 0, to.sa(), 16, kMac), 5);
    EXPECT_EQ(nvx::test::ReceiveText(receiver_.get(), 2000), "plain");
    EXPECT_TRUE(recorder_.entries().empty());
    EXPECT_EQ(nvx::test::BroadcastOption(sender_.get()), 0);
}

// The caller's address is exactly 16 bytes; a larger length must neither read past
// it (AddressSanitizer watches the heap block) nor reach the send uncut.
TEST_F(SendPlainTest, LengthAboveSixteenIsCut) {
    const SockAddr16 addr = nvx::test::LoopbackAddr(port_);
    auto exact = std::make_unique<uint8_t[]>(16);
    std::memcpy(exact.get(), addr.bytes, 16);
    const auto* to = reinterpret_cast<const struct sockaddr*>(exact.get());
    EXPECT_EQ(NVX_sendto_addrORmac(sender_.get(), "cut", 3, 0, to, 200, nullptr), 3);
    EXPECT_EQ(nvx::test::ReceiveText(receiver_.get(), 2000), "cut");
}

// An IPX address whose bytes 4 to 7 are zero reads as 0.0.0.0 where an IPv4 address
// would sit: only the family decides, so this is a plain send.
TEST_F(SendPlainTest, IpxDestinationIsPlainSend) {
    SockAddr16 ipx;
    ipx.set_family(NVX_AF_IPX);
    const uint8_t node[6] = {0, 0, 0x11, 0x22, 0x33, 0x44};
    std::memcpy(ipx.ipx_node(), node, 6);
    ipx.set_ipx_socket_net(NVX_htons(0x0456));
    ASSERT_EQ(ipx.addr_net(), 0u);

    const int expected = _NVX_sendto(sender_.get(), "ipx", 3, 0, ipx.sa(), 16);
    const int expected_error = NVX_getlasterror();
    EXPECT_EQ(NVX_sendto_addrORmac(sender_.get(), "ipx", 3, 0, ipx.sa(), 16, kMac), expected);
    if (expected < 0) {
        EXPECT_EQ(NVX_getlasterror(), expected_error);
    }
    EXPECT_TRUE(recorder_.entries().empty());
    EXPECT_EQ(nvx::test::BroadcastOption(sender_.get()), 0);
}

TEST_F(SendPlainTest, NullDestinationSendsOnConnectedSocket) {
    const SockAddr16 peer = nvx::test::LoopbackAddr(port_);
    ASSERT_EQ(NVX_connect(sender_.get(), peer.sa(), 16), 0);
    EXPECT_EQ(NVX_sendto_addrORmac(sender_.get(), "conn", 4, 0, nullptr, 0, kMac), 4);
    EXPECT_EQ(nvx::test::ReceiveText(receiver_.get(), 2000), "conn");
    EXPECT_TRUE(recorder_.entries().empty());
}

// Before start-up nothing happens at all, not even for a placeholder.
TEST(SendNotStarted, FailsWithoutCommand) {
    nvx::test::CommandRecorder recorder;
    const SockAddr16 placeholder = Ipv4(0, 0, 0, 0, 9);
    const SockAddr16 plain = Ipv4(127, 0, 0, 1, 9);
    EXPECT_EQ(NVX_sendto_addrORmac(NVX_INVALID_SOCKET, "x", 1, 0, placeholder.sa(), 16, kMac), -1);
    EXPECT_EQ(NVX_sendto_addrORmac(NVX_INVALID_SOCKET, "x", 1, 0, plain.sa(), 16, kMac), -1);
    EXPECT_TRUE(recorder.entries().empty());
}

}  // namespace
