// One-call listening and connected sockets on loopback.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "addressing/sockaddr16.h"
#include "fake_name_service.h"
#include "frame/platform.h"
#include "nvx.h"
#include "socket_setup_fixture.h"

namespace {

using nvx_test::Addr;
using nvx_test::SocketSetupTest;

TEST_F(SocketSetupTest, TcpListenerOnPortZeroGetsAPortOfThePlatform) {
    const NVX_SOCKET s = NVX_SetupTCPListenSocket(0, 0);
    ASSERT_NE(s, NVX_INVALID_SOCKET);
    const nvx::SockAddr16 a = Name(s);
    EXPECT_EQ(a.family(), 2);
    EXPECT_EQ(a.addr_net(), 0u);
    EXPECT_NE(a.port_net(), 0);
    // It listens: a connection to the port is accepted.
    const NVX_SOCKET c = NVX_SetupTCPConnectSocket("127.0.0.1", PortOf(s));
    EXPECT_NE(c, NVX_INVALID_SOCKET);
    NVX_closesocket(c);
    NVX_closesocket(s);
}

TEST_F(SocketSetupTest, CallersPortWinsOverTheMethodsPort) {
    const NVX_SOCKET s = NVX_SetupListenSocket("HTTP", 0, 0);
    ASSERT_NE(s, NVX_INVALID_SOCKET);
    const int port = PortOf(s);
    EXPECT_NE(port, 80);
    EXPECT_NE(port, 0);
    NVX_closesocket(s);
}

TEST_F(SocketSetupTest, NullHostConnectsToLoopback) {
    const NVX_SOCKET listener = NVX_SetupTCPListenSocket(0, 1);
    ASSERT_NE(listener, NVX_INVALID_SOCKET);
    const int port = PortOf(listener);
    const NVX_SOCKET c = NVX_SetupTCPConnectSocket(nullptr, port);
    ASSERT_NE(c, NVX_INVALID_SOCKET);
    nvx::SockAddr16 peer;
    int len = sizeof peer.bytes;
    ASSERT_EQ(NVX_getpeername(c, peer.sa(), &len), 0);
    EXPECT_EQ(peer.addr_net(), Addr(127, 0, 0, 1));
    EXPECT_EQ(NVX_ntohs(peer.port_net()), port);
    ASSERT_TRUE(Readable(listener));
    const NVX_SOCKET accepted = NVX_accept(listener, nullptr, nullptr);
    ASSERT_NE(accepted, NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_send(c, "hi", 2, 0), 2);
    ASSERT_TRUE(Readable(accepted));
    char buf[4] = {};
    EXPECT_EQ(NVX_recv(accepted, buf, sizeof buf, 0), 2);
    EXPECT_STREQ(buf, "hi");
    NVX_closesocket(accepted);
    NVX_closesocket(c);
    NVX_closesocket(listener);
}

TEST_F(SocketSetupTest, NonBlockingListenerDoesNotWaitInAccept) {
    const NVX_SOCKET listener = NVX_SetupTCPListenSocket(0, 1);
    ASSERT_NE(listener, NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_accept(listener, nullptr, nullptr), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_getlasterror(), NVX_EWOULDBLOCK);
    NVX_closesocket(listener);
}

TEST_F(SocketSetupTest, UdpPairCarriesADatagram) {
    const NVX_SOCKET rx = NVX_SetupUDPListenSocket(0, 0);
    ASSERT_NE(rx, NVX_INVALID_SOCKET);
    const NVX_SOCKET tx = NVX_SetupUDPConnectSocket("127.0.0.1", PortOf(rx));
    ASSERT_NE(tx, NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_send(tx, "ping", 4, 0), 4);
    ASSERT_TRUE(Readable(rx));
    char buf[8] = {};
    EXPECT_EQ(NVX_recv(rx, buf, sizeof buf, 0), 4);
    EXPECT_STREQ(buf, "ping");
    NVX_closesocket(tx);
    NVX_closesocket(rx);
}

TEST_F(SocketSetupTest, HostNamesGoThroughTheHostCache) {
    nvx_test::FakeNameService::Install();
    nvx_test::FakeNameService::AddHost({"device.lab", {}, Addr(127, 0, 0, 1)});
    const NVX_SOCKET listener = NVX_SetupTCPListenSocket(0, 0);
    ASSERT_NE(listener, NVX_INVALID_SOCKET);
    for (int i = 0; i < 2; ++i) {
        const NVX_SOCKET c = NVX_SetupTCPConnectSocket("Device.Lab", PortOf(listener));
        EXPECT_NE(c, NVX_INVALID_SOCKET);
        NVX_closesocket(c);
    }
    EXPECT_EQ(nvx_test::FakeNameService::TotalCalls(), 1);
    nvx_test::FakeNameService::Uninstall();
    NVX_closesocket(listener);
}

// The cause of the failing call is still readable after the set-up closed its socket.
TEST_F(SocketSetupTest, RefusedConnectKeepsItsCause) {
    // A bound socket that does not listen holds a free port that refuses connections.
    const NVX_SOCKET holder = NVX_SetupListenSocket("tcp", 0, 0);
    ASSERT_NE(holder, NVX_INVALID_SOCKET);
    const int port = PortOf(holder);
    const int refused = RawConnectError(port);
    ASSERT_NE(refused, 0);
    EXPECT_EQ(NVX_SetupTCPConnectSocket("127.0.0.1", port), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_getlasterror(), refused);
    NVX_closesocket(holder);
}

TEST_F(SocketSetupTest, PortInUseKeepsItsCause) {
    const NVX_SOCKET first = NVX_SetupTCPListenSocket(0, 0);
    ASSERT_NE(first, NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_SetupTCPListenSocket(PortOf(first), 1), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_getlasterror(), nvx::os::Consts().err_addr_in_use);
    NVX_closesocket(first);
}

TEST(SocketSetupBeforeStartupTest, EveryCallFails) {
    EXPECT_EQ(NVX_SetupTCPListenSocket(0, 0), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_SetupUDPListenSocket(0, 0), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_SetupListenSocket("tcp", 0, 0), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_SetupTCPConnectSocket(nullptr, 1), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_SetupUDPConnectSocket(nullptr, 1), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_SetupConnectSocket("tcp", nullptr, 1), NVX_INVALID_SOCKET);
}

}  // namespace
