// Sockets to devices of either family given as text, and datagrams to and from
// addresses in a sockaddr_storage-sized record, over the loopback addresses of both
// families. Names come from the test name service.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_name_service.h"
#include "frame/platform.h"
#include "nvx.h"
#include "support/net.h"

namespace {

using nvx_test::Addr;
using nvx_test::Addr6;
using nvx_test::FakeNameService;

constexpr uint32_t kWaitMs = 5000;

class DeviceSocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeNameService::Install();
        // The connect's own clock must run.
        nvx::os::seams::SetTickClock(nullptr);
        FakeNameService::AddHost({"v6.lab", {}, 0, {Addr6("::1")}});
        FakeNameService::AddHost({"v4.lab", {}, Addr(127, 0, 0, 1)});
        FakeNameService::AddHost(
            {"dual.lab", {"dual"}, Addr(127, 0, 0, 1), {Addr6("::1"), Addr6("2001:db8::5")}});
        ASSERT_EQ(NVX_startup(), 0);
    }
    void TearDown() override {
        NVX_cleanup();
        FakeNameService::Uninstall();
    }

    // A socket of the family and type bound to the address text at port 0.
    static nvx::test::Socket Bound(const char* text, int type, NVX_SockAddrStorage* addr) {
        const int len = NVX_FillAddrStorage(text, NVX_FAMILY_IPV4_FIRST, 0, addr);
        EXPECT_GT(len, 0) << text;
        nvx::NetAddress a;
        EXPECT_TRUE(nvx::os::FromNative(reinterpret_cast<const struct sockaddr*>(addr), len, &a));
        nvx::test::Socket s(NVX_socket(nvx::os::NativeFamily(a.family), type, 0));
        EXPECT_TRUE(s.valid());
        EXPECT_EQ(NVX_bind(s.get(), reinterpret_cast<const struct sockaddr*>(addr), len), 0);
        int room = NVX_SOCKADDR_STORAGE_SIZE;
        EXPECT_EQ(NVX_getsockname(s.get(), reinterpret_cast<struct sockaddr*>(addr), &room), 0);
        return s;
    }
    static int PortOf(const NVX_SockAddrStorage& addr) {
        char text[64];
        int port = 0;
        EXPECT_EQ(NVX_FormatAddrStorage(&addr, text, sizeof text, &port), 0);
        return port;
    }
    static std::string TextOf(const NVX_SockAddrStorage& addr) {
        char text[64];
        EXPECT_EQ(NVX_FormatAddrStorage(&addr, text, sizeof text, nullptr), 0);
        return text;
    }
};

TEST_F(DeviceSocketTest, ADatagramMethodConnectsToEitherFamilyAndTheReplyComesBack) {
    struct Case {
        const char* device;
        const char* server;
    };
    for (const Case& c : {Case{"::1", "::1"}, Case{"[::1]", "::1"}, Case{"v6.lab", "::1"},
                          Case{"127.0.0.1", "127.0.0.1"}, Case{"v4.lab", "127.0.0.1"}}) {
        SCOPED_TRACE(c.device);
        NVX_SockAddrStorage server_addr;
        nvx::test::Socket server = Bound(c.server, nvx::test::kDatagram, &server_addr);
        nvx::test::Socket client(
            NVX_ConnectDevice("snmpudp", c.device, PortOf(server_addr), NVX_FAMILY_IPV4_FIRST, 0));
        ASSERT_TRUE(client.valid()) << NVX_getlasterror();
        ASSERT_EQ(NVX_send(client.get(), "ask", 3, 0), 3);
        char buf[16];
        NVX_SockAddrStorage from;
        ASSERT_TRUE(nvx::test::WaitReadable(server.get(), kWaitMs));
        ASSERT_EQ(NVX_recvfromStorage(server.get(), buf, sizeof buf, 0, &from), 3);
        EXPECT_EQ(TextOf(from), c.server);
        ASSERT_EQ(NVX_sendtoStorage(server.get(), "answer", 6, 0, &from), 6);
        ASSERT_TRUE(nvx::test::WaitReadable(client.get(), kWaitMs));
        EXPECT_EQ(NVX_recv(client.get(), buf, sizeof buf, 0), 6);
    }
}

TEST_F(DeviceSocketTest, AStreamMethodConnectsOverIpv6AndComesBackBlocking) {
    NVX_SockAddrStorage addr;
    nvx::test::Socket listener = Bound("::1", nvx::test::kStream, &addr);
    ASSERT_EQ(NVX_listen(listener.get(), 4), 0);
    for (int32_t family : {NVX_FAMILY_IPV4_FIRST, NVX_FAMILY_IPV6_ONLY, NVX_FAMILY_IPV6_FIRST}) {
        nvx::test::Socket client(NVX_ConnectDevice("tcp", "v6.lab", PortOf(addr), family, 0));
        ASSERT_TRUE(client.valid()) << family << ": " << NVX_getlasterror();
        nvx::test::Socket served(NVX_accept(listener.get(), nullptr, nullptr));
        ASSERT_TRUE(served.valid());
        ASSERT_EQ(NVX_send(served.get(), "hello", 5, 0), 5);
        char buf[8];
        // A blocking receive: the socket is no longer in non-blocking mode.
        EXPECT_EQ(NVX_recv(client.get(), buf, sizeof buf, 0), 5);
    }
    // The name has no IPv4 address: asked for IPv4 only it does not resolve.
    EXPECT_EQ(NVX_ConnectDevice("tcp", "v6.lab", PortOf(addr), NVX_FAMILY_IPV4_ONLY, 0),
              NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_getlasterror(), 11001);
}

TEST_F(DeviceSocketTest, ARefusedConnectFailsWithItsErrorAndLeavesNothingOpen) {
    const uint16_t port = nvx::test::FreePort(nvx::test::kStream);
    ASSERT_NE(port, 0);
    EXPECT_EQ(NVX_ConnectDevice("tcp", "::1", port, NVX_FAMILY_IPV6_FIRST, 2000),
              NVX_INVALID_SOCKET);
    EXPECT_NE(NVX_getlasterror(), 0);
    EXPECT_NE(NVX_getlasterror(), nvx::os::Consts().err_timed_out) << "a refusal is no time-out";
}

TEST_F(DeviceSocketTest, BadTextsMethodsFamiliesAndPortsAreRefused) {
    NVX_SockAddrStorage addr;
    for (const char* bad :
         {"1:2:3:4:5:6:7:8:9", "1::2::3", "2001:db8::12345", "fe80::1%", "fe80::1%nvxnosuch0",
          "::ffff:192.0.2.256", "[::1", "00:11:22:33:44:55", ""}) {
        EXPECT_EQ(NVX_FillAddrStorage(bad, NVX_FAMILY_IPV4_FIRST, 1, &addr), -1) << bad;
        EXPECT_EQ(NVX_ConnectDevice("tcp", bad, 1, NVX_FAMILY_IPV4_FIRST, 0), NVX_INVALID_SOCKET)
            << bad;
    }
    EXPECT_EQ(FakeNameService::TotalCalls(), 0) << "a bad literal is never asked as a name";
    // Raw, IPX and unknown methods; a method without a port of its own and none given.
    for (const char* method : {"icmp", "ipx", "spxstream", "nosuch", "tcp"}) {
        EXPECT_EQ(NVX_ConnectDevice(method, "::1", 0, NVX_FAMILY_IPV4_FIRST, 0), NVX_INVALID_SOCKET)
            << method;
    }
    EXPECT_EQ(NVX_ConnectDevice("tcp", "::1", 70000, NVX_FAMILY_IPV4_FIRST, 0), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_ConnectDevice("tcp", "::1", 1, 4, 0), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_ConnectDevice("udp", "::", 161, NVX_FAMILY_IPV4_FIRST, 0), NVX_INVALID_SOCKET);
    EXPECT_EQ(NVX_FillAddrStorage("::1", -1, 1, &addr), -1);
    EXPECT_EQ(NVX_FillAddrStorage("::1", NVX_FAMILY_IPV4_FIRST, 1, nullptr), -1);
}

TEST_F(DeviceSocketTest, AddressesOfBothFamiliesReadBackAsTextAndPort) {
    NVX_SockAddrStorage addr;
    ASSERT_GT(NVX_FillAddrStorage("[2001:DB8:0:0:1::1]", NVX_FAMILY_IPV4_FIRST, 161, &addr), 0);
    EXPECT_EQ(TextOf(addr), "2001:db8::1:0:0:1");
    EXPECT_EQ(PortOf(addr), 161);
    ASSERT_GT(NVX_FillAddrStorage("v4.lab", NVX_FAMILY_IPV4_FIRST, 9100, &addr), 0);
    EXPECT_EQ(TextOf(addr), "127.0.0.1");
    EXPECT_EQ(PortOf(addr), 9100);
    // A record of no IP family is refused, and so is sending to it or to ::.
    NVX_SockAddrStorage none;
    std::memset(&none, 0, sizeof none);
    char text[64];
    EXPECT_EQ(NVX_FormatAddrStorage(&none, text, sizeof text, nullptr), -1);
    EXPECT_EQ(NVX_FormatAddrStorage(&addr, text, 0, nullptr), -1);
    nvx::test::Socket s(
        NVX_socket(nvx::os::NativeFamily(nvx::NetFamily::kIpv6), nvx::test::kDatagram, 0));
    EXPECT_EQ(NVX_sendtoStorage(s.get(), "x", 1, 0, &none), -1);
    ASSERT_GT(NVX_FillAddrStorage("::", NVX_FAMILY_IPV4_FIRST, 161, &addr), 0);
    EXPECT_EQ(NVX_sendtoStorage(s.get(), "x", 1, 0, &addr), -1);
    EXPECT_EQ(NVX_getlasterror(), nvx::os::Consts().err_addr_not_avail);
}

TEST_F(DeviceSocketTest, ANameGivesItsAddressesInTheOrderAskedAndItsOfficialName) {
    NVX_SockAddrStorage addrs[4];
    char name[64];
    ASSERT_EQ(NVX_ResolveAddresses("dual", NVX_FAMILY_IPV6_FIRST, addrs, 4, name, sizeof name), 3);
    EXPECT_STREQ(name, "dual.lab");
    EXPECT_EQ(TextOf(addrs[0]), "::1");
    EXPECT_EQ(TextOf(addrs[1]), "2001:db8::5");
    EXPECT_EQ(TextOf(addrs[2]), "127.0.0.1");
    ASSERT_EQ(NVX_ResolveAddresses("dual", NVX_FAMILY_IPV4_FIRST, addrs, 1, nullptr, 0), 1);
    EXPECT_EQ(TextOf(addrs[0]), "127.0.0.1");
    ASSERT_EQ(NVX_ResolveAddresses("dual", NVX_FAMILY_IPV6_ONLY, addrs, 4, nullptr, 0), 2);
    EXPECT_EQ(NVX_ResolveAddresses("v6.lab", NVX_FAMILY_IPV4_ONLY, addrs, 4, nullptr, 0), -1);
    // A literal is its own answer and its own name, written as RFC 5952 says.
    ASSERT_EQ(
        NVX_ResolveAddresses("[2001:DB8::0:5]", NVX_FAMILY_IPV4_ONLY, addrs, 4, name, sizeof name),
        1);
    EXPECT_STREQ(name, "2001:db8::5");
    EXPECT_EQ(NVX_ResolveAddresses("1::2::3", NVX_FAMILY_IPV4_FIRST, addrs, 4, name, sizeof name),
              -1);
    EXPECT_EQ(NVX_ResolveAddresses("dual", NVX_FAMILY_IPV4_FIRST, addrs, 0, nullptr, 0), -1);
    EXPECT_EQ(FakeNameService::TotalCalls(), 2) << "one question per name, then the cache";
}

}  // namespace
