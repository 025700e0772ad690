// One-call listening and connected sockets on loopback.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "fake_name_service.h"
#include "frame/platform.h"
#include "frame/sockaddr16.h"
#include "nvx.h"
#include "socket_setup_fixture.h"
#include "support/net.h"

namespace {

using nvx_test::Addr;
using nvx_test::SocketSetupTest;

TEST_F(SocketSetupTest, TcpListenerOnPortZeroGetsAPortOfThePlatform) {
    const nvx::test::Socket s(NVX_SetupTCPListenSocket(0, 0));
    ASSERT_TRUE(s.valid());
    const nvx::SockAddr16 a = Name(s.get());
    EXPECT_EQ(a.family(), 2);
    // Address 0 means all interfaces, which is why the loopback connection below reaches this
    // listener.
    EXPECT_EQ(a.addr_net(), 0u);
    EXPECT_NE(a.port_net(), 0);
    // It listens: a connection to the port is accepted.
    const nvx::test::Socket c(NVX_SetupTCPConnectSocket("127.0.0.1", PortOf(s.get())));
    EXPECT_TRUE(c.valid());
}

// The table gives "http" port 80, but the caller's 0 is not read as "use the table". It goes to
// bind as it is, and the platform picks a free port.
TEST_F(SocketSetupTest, CallersPortWinsOverTheMethodsPort) {
    const nvx::test::Socket s(NVX_SetupListenSocket("HTTP", 0, 0));
    ASSERT_TRUE(s.valid());
    const int port = PortOf(s.get());
    EXPECT_NE(port, 80);
    EXPECT_NE(port, 0);
}

TEST_F(SocketSetupTest, NullHostConnectsToLoopback) {
    const nvx::test::Socket listener(NVX_SetupTCPListenSocket(0, 1));
    ASSERT_TRUE(listener.valid());
    const int port = PortOf(listener.get());
    const nvx::test::Socket c(NVX_SetupTCPConnectSocket(nullptr, port));
    ASSERT_TRUE(c.valid());
    nvx::SockAddr16 peer;
    int len = sizeof peer.bytes;
    ASSERT_EQ(NVX_getpeername(c.get(), peer.sa(), &len), 0);
    EXPECT_EQ(peer.addr_net(), Addr(127, 0, 0, 1));
    EXPECT_EQ(NVX_ntohs(peer.port_net()), port);
    // The listener was set up non-blocking, so accept would fail at once if the connection were
    // not there yet. Waiting until it is readable avoids that race.
    ASSERT_TRUE(Readable(listener.get()));
    const nvx::test::Socket accepted(NVX_accept(listener.get(), nullptr, nullptr));
    ASSERT_TRUE(accepted.valid());
    EXPECT_EQ(NVX_send(c.get(), "hi", 2, 0), 2);
    ASSERT_TRUE(Readable(accepted.get()));
    // Zero-filled and larger than the message, so the two received bytes are followed by a
    // terminator and can be compared as a string.
    char buf[4] = {};
    EXPECT_EQ(NVX_recv(accepted.get(), buf, sizeof buf, 0), 2);
    EXPECT_STREQ(buf, "hi");
}

// The second argument 1 makes the listener non-blocking. With nobody connecting, accept must
// return at once with NVX_EWOULDBLOCK; on a blocking socket this test would hang.
TEST_F(SocketSetupTest, NonBlockingListenerDoesNotWaitInAccept) {
    const nvx::test::Socket listener(NVX_SetupTCPListenSocket(0, 1));
    ASSERT_TRUE(listener.valid());
    EXPECT_EQ(NVX_accept(listener.get(), nullptr, nullptr), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_getlasterror(), NVX_EWOULDBLOCK);
}

// The sending socket is connected to the receiver's port, so a plain send without an address is
// enough. The receiver waits for readability first, because recv on its blocking socket would
// otherwise hang if the datagram got lost.
TEST_F(SocketSetupTest, UdpPairCarriesADatagram) {
    const nvx::test::Socket rx(NVX_SetupUDPListenSocket(0, 0));
    ASSERT_TRUE(rx.valid());
    const nvx::test::Socket tx(NVX_SetupUDPConnectSocket("127.0.0.1", PortOf(rx.get())));
    ASSERT_TRUE(tx.valid());
    EXPECT_EQ(NVX_send(tx.get(), "ping", 4, 0), 4);
    ASSERT_TRUE(Readable(rx.get()));
    char buf[8] = {};
    EXPECT_EQ(NVX_recv(rx.get(), buf, sizeof buf, 0), 4);
    EXPECT_STREQ(buf, "ping");
}

TEST_F(SocketSetupTest, HostNamesGoThroughTheHostCache) {
    // Replaces the system's name service, so the name below resolves without a network and each
    // look-up that gets past the cache is counted.
    nvx_test::FakeNameService::Install();
    nvx_test::FakeNameService::AddHost({"device.lab", {}, Addr(127, 0, 0, 1)});
    const nvx::test::Socket listener(NVX_SetupTCPListenSocket(0, 0));
    ASSERT_TRUE(listener.valid());
    // Connects twice with a spelling that differs from the registered name in letter case. Nobody
    // accepts the connections; they complete in the listener's queue.
    for (int i = 0; i < 2; ++i) {
        const nvx::test::Socket c(NVX_SetupTCPConnectSocket("Device.Lab", PortOf(listener.get())));
        EXPECT_TRUE(c.valid());
    }
    // Two connects but one call to the name service: the second was answered from the cache.
    EXPECT_EQ(nvx_test::FakeNameService::TotalCalls(), 1);
    nvx_test::FakeNameService::Uninstall();
}

// The cause of the failing call is still readable after the set-up closed its socket.
TEST_F(SocketSetupTest, RefusedConnectKeepsItsCause) {
    // A bound socket that does not listen holds a free port that refuses connections.
    const nvx::test::Socket holder(NVX_SetupListenSocket("tcp", 0, 0));
    ASSERT_TRUE(holder.valid());
    const int port = PortOf(holder.get());
    // The expected error is measured with a plain connect to the same port instead of being
    // written down, since its number depends on the platform. It has to be taken first, as the
    // set-up call below replaces the last error.
    const int refused = RawConnectError(port);
    // RawConnectError returns 0 when it connected, and then there would be no refusal to compare
    // with.
    ASSERT_NE(refused, 0);
    EXPECT_EQ(NVX_SetupTCPConnectSocket("127.0.0.1", port), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_getlasterror(), refused);
}

// The first listener stays open, so binding its port again must fail. The last error must be that
// of the bind, not something left by closing the socket afterwards.
TEST_F(SocketSetupTest, PortInUseKeepsItsCause) {
    const nvx::test::Socket first(NVX_SetupTCPListenSocket(0, 0));
    ASSERT_TRUE(first.valid());
    EXPECT_EQ(NVX_SetupTCPListenSocket(PortOf(first.get()), 1), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_getlasterror(), nvx::os::Consts().err_addr_in_use);
}

// Runs without the fixture, so the library is not started. The arguments are ones that are valid
// after start-up, so only the missing start-up can be the cause.
TEST(SocketSetupBeforeStartupTest, EveryCallFails) {
    EXPECT_EQ(NVX_SetupTCPListenSocket(0, 0), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_SetupUDPListenSocket(0, 0), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_SetupListenSocket("tcp", 0, 0), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_SetupTCPConnectSocket(nullptr, 1), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_SetupUDPConnectSocket(nullptr, 1), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_SetupConnectSocket("tcp", nullptr, 1), NVX_INVALID_SOCKET);
}

}  // namespace
