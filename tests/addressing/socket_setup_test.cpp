// One-call listening and connected sockets on loopback. Every failing case must
// leave no descriptor open.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "fake_name_service.h"
#include "nvx.h"
#include "scoped_registry.h"
#include "support/open_descriptors.h"

namespace {

using nvx_test::CountOpenDescriptors;

class SocketSetupTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(NVX_startup(), 0); }
    void TearDown() override { NVX_cleanup(); }

    static sockaddr_in Name(NVX_SOCKET s) {
        sockaddr_in a{};
        int len = sizeof a;
        EXPECT_EQ(NVX_getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
        return a;
    }
    static int PortOf(NVX_SOCKET s) { return ntohs(Name(s).sin_port); }
    // Waits at most a second for s to become readable.
    static bool Readable(NVX_SOCKET s) {
        NVX_fd_set rd;
        NVX_FD_ZERO(&rd);
        NVX_FD_SET(s, &rd);
        timeval tv{1, 0};
        return NVX_select(0, &rd, nullptr, nullptr, &tv) == 1;
    }

    nvx_test::ScopedRegistry registry_;
};

TEST_F(SocketSetupTest, TcpListenerOnPortZeroGetsAPortOfThePlatform) {
    const NVX_SOCKET s = NVX_SetupTCPListenSocket(0, 0);
    ASSERT_NE(s, NVX_INVALID_SOCKET);
    const sockaddr_in a = Name(s);
    EXPECT_EQ(a.sin_family, AF_INET);
    EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_ANY));
    EXPECT_NE(a.sin_port, 0);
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
    sockaddr_in peer{};
    int len = sizeof peer;
    ASSERT_EQ(NVX_getpeername(c, reinterpret_cast<sockaddr*>(&peer), &len), 0);
    EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(ntohs(peer.sin_port), port);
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
    nvx_test::FakeNameService::AddHost({"device.lab", {}, nvx_test::Addr("127.0.0.1")});
    const NVX_SOCKET listener = NVX_SetupTCPListenSocket(0, 0);
    ASSERT_NE(listener, NVX_INVALID_SOCKET);
    const NVX_SOCKET c = NVX_SetupTCPConnectSocket("device.lab", PortOf(listener));
    EXPECT_NE(c, NVX_INVALID_SOCKET);
    EXPECT_EQ(nvx_test::FakeNameService::NameCalls("device.lab"), 1);
    nvx_test::FakeNameService::Uninstall();
    NVX_closesocket(c);
    NVX_closesocket(listener);
}

TEST_F(SocketSetupTest, RefusedConnectLeavesNothingOpenAndKeepsTheCause) {
    // A bound socket that does not listen holds a free port that refuses connections.
    const NVX_SOCKET holder = NVX_SetupListenSocket("tcp", 0, 0);
    ASSERT_NE(holder, NVX_INVALID_SOCKET);
    const int port = PortOf(holder);
    const int before = CountOpenDescriptors();
    ASSERT_GT(before, 0);
    EXPECT_EQ(NVX_SetupTCPConnectSocket("127.0.0.1", port), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_getlasterror(), ECONNREFUSED);
    EXPECT_EQ(CountOpenDescriptors(), before);
    NVX_closesocket(holder);
}

TEST_F(SocketSetupTest, PortInUseLeavesNothingOpen) {
    const NVX_SOCKET first = NVX_SetupUDPListenSocket(0, 0);
    ASSERT_NE(first, NVX_INVALID_SOCKET);
    const int before = CountOpenDescriptors();
    EXPECT_EQ(NVX_SetupUDPListenSocket(PortOf(first), 1), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_getlasterror(), EADDRINUSE);
    EXPECT_EQ(CountOpenDescriptors(), before);
    NVX_closesocket(first);
}

struct FailingSetup {
    const char* what;
    NVX_SOCKET (*call)();
};

class FailingSetupTest : public SocketSetupTest,
                         public ::testing::WithParamInterface<FailingSetup> {};

TEST_P(FailingSetupTest, OpensNothing) {
    const int before = CountOpenDescriptors();
    ASSERT_GT(before, 0);
    EXPECT_EQ(GetParam().call(), NVX_INVALID_SOCKET);
    EXPECT_EQ(CountOpenDescriptors(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailingSetupTest,
    ::testing::Values(
        // The any-address text is no IPX address.
        FailingSetup{"spxstream", [] { return NVX_SetupListenSocket("spxstream", 0, 0); }},
        FailingSetup{"unknown method", [] { return NVX_SetupListenSocket("tcpx", 0, 0); }},
        FailingSetup{"null method", [] { return NVX_SetupListenSocket(nullptr, 0, 0); }},
        FailingSetup{"unknown connect method",
                     [] { return NVX_SetupConnectSocket("nosuch", "127.0.0.1", 1); }},
        FailingSetup{"bad dotted host", [] { return NVX_SetupTCPConnectSocket("999.1.1.1", 1); }},
        FailingSetup{"empty host", [] { return NVX_SetupUDPConnectSocket("", 1); }}),
    [](const ::testing::TestParamInfo<FailingSetup>& param_info) {
        std::string name;
        for (const char* p = param_info.param.what; *p; ++p) name += std::isalnum(*p) ? *p : '_';
        return name;
    });

TEST(SocketSetupBeforeStartupTest, EveryCallFailsAndOpensNothing) {
    const int before = CountOpenDescriptors();
    EXPECT_EQ(NVX_SetupTCPListenSocket(0, 0), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_SetupUDPListenSocket(0, 0), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_SetupListenSocket("tcp", 0, 0), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_SetupTCPConnectSocket(nullptr, 1), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_SetupUDPConnectSocket(nullptr, 1), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_SetupConnectSocket("tcp", nullptr, 1), NVX_INVALID_SOCKET);
    EXPECT_EQ(CountOpenDescriptors(), before);
}

}  // namespace
