// Winsock behaviour the Windows side of the platform contract adds or pins down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/platform.h"
#include "frame/win32/winsys.h"

namespace nvx::testing {
namespace {

class WinsockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        uint16_t granted = 0;
        ASSERT_EQ(os::StartSockets(1, 1, &granted), 0);
        started_ = true;
    }
    void TearDown() override {
        for (NVX_SOCKET s : open_) os::CloseSocket(s);
        if (started_) os::StopSockets();
    }

    NVX_SOCKET Udp() {
        const NVX_SOCKET s = os::Socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        EXPECT_NE(s, NVX_INVALID_SOCKET);
        open_.push_back(s);
        return s;
    }
    NVX_SOCKET NativeUdp() {
        const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        EXPECT_NE(s, INVALID_SOCKET);
        open_.push_back(static_cast<NVX_SOCKET>(s));
        return static_cast<NVX_SOCKET>(s);
    }

    static sockaddr_in Loopback(uint16_t port_net) {
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = port_net;
        return a;
    }
    static const sockaddr* Sa(const sockaddr_in& a) {
        return reinterpret_cast<const sockaddr*>(&a);
    }
    static uint16_t PortOf(NVX_SOCKET s) {
        sockaddr_in a = {};
        int len = sizeof(a);
        EXPECT_EQ(os::GetSockName(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
        return a.sin_port;
    }
    // A loopback port that nothing listens on (bound, read, then released).
    uint16_t ClosedPort() {
        const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in a = Loopback(0);
        bind(s, Sa(a), sizeof(a));
        const uint16_t port = PortOf(static_cast<NVX_SOCKET>(s));
        closesocket(s);
        return port;
    }

    bool started_ = false;
    std::vector<NVX_SOCKET> open_;
};

TEST(WinsockStartTest, GrantsVersionOneOne) {
    uint16_t granted = 0;
    ASSERT_EQ(os::StartSockets(1, 1, &granted), 0);
    EXPECT_EQ(granted, 0x0101);
    EXPECT_EQ(os::StopSockets(), 0);
}

TEST(WinsockStartTest, RefusedVersionReportsItsCodeAndGrantsNothing) {
    uint16_t granted = 0xFFFF;
    EXPECT_EQ(os::StartSockets(0, 0, &granted), WSAVERNOTSUPPORTED);
    EXPECT_EQ(granted, 0);
}

// An earlier port-unreachable must not fail a later receive of the same socket.
// (Wine never reports it, so there this holds trivially; Windows does.)
TEST_F(WinsockTest, UnreachablePortDoesNotFailTheNextReceive) {
    const NVX_SOCKET s = Udp();
    sockaddr_in self = Loopback(0);
    ASSERT_EQ(os::Bind(s, Sa(self), sizeof(self)), 0);
    const sockaddr_in gone = Loopback(ClosedPort());
    ASSERT_EQ(os::SendTo(s, "x", 1, 0, Sa(gone), sizeof(gone)), 1);
    Sleep(50);  // let the ICMP answer arrive
    uint32_t on = 1;
    ASSERT_EQ(os::IoctlSocket(s, os::Consts().cmd_fionbio, &on), 0);
    char buf[8];
    EXPECT_EQ(os::Recv(s, buf, sizeof(buf), 0), -1);
    EXPECT_EQ(os::LastError(), WSAEWOULDBLOCK);
}

// A socket the library did not open is protected the same way when asked.
TEST_F(WinsockTest, CallersSocketCanBeToldToIgnorePortUnreachable) {
    const NVX_SOCKET s = NativeUdp();
    sockaddr_in self = Loopback(0);
    ASSERT_EQ(os::Bind(s, Sa(self), sizeof(self)), 0);
    os::IgnorePortUnreachable(s);
    const sockaddr_in gone = Loopback(ClosedPort());
    ASSERT_EQ(os::SendTo(s, "x", 1, 0, Sa(gone), sizeof(gone)), 1);
    Sleep(50);
    uint32_t on = 1;
    ASSERT_EQ(os::IoctlSocket(s, os::Consts().cmd_fionbio, &on), 0);
    char buf[8];
    EXPECT_EQ(os::Recv(s, buf, sizeof(buf), 0), -1);
    EXPECT_EQ(os::LastError(), WSAEWOULDBLOCK);
}

TEST_F(WinsockTest, ExclusivePortCannotBeTakenByReuse) {
    const NVX_SOCKET owner = Udp();
    sockaddr_in any = Loopback(0);
    ASSERT_EQ(os::BindExclusive(owner, Sa(any), sizeof(any)), 0);
    const sockaddr_in taken = Loopback(PortOf(owner));

    const NVX_SOCKET thief = NativeUdp();
    const BOOL on = TRUE;
    setsockopt(static_cast<SOCKET>(thief), SOL_SOCKET, SO_REUSEADDR,
               reinterpret_cast<const char*>(&on), sizeof(on));
    EXPECT_EQ(os::Bind(thief, Sa(taken), sizeof(taken)), -1);

    // The owner still receives what is sent to the port.
    const NVX_SOCKET sender = Udp();
    ASSERT_EQ(os::SendTo(sender, "ping", 4, 0, Sa(taken), sizeof(taken)), 4);
    NVX_fd_set rd = {};
    rd.fd_count = 1;
    rd.fd_array[0] = owner;
    ASSERT_EQ(os::SelectMs(&rd, nullptr, nullptr, 5000), 1);
    char buf[8];
    EXPECT_EQ(os::Recv(owner, buf, sizeof(buf), 0), 4);
}

TEST_F(WinsockTest, SecondExclusiveBindFails) {
    const NVX_SOCKET owner = Udp();
    sockaddr_in any = Loopback(0);
    ASSERT_EQ(os::BindExclusive(owner, Sa(any), sizeof(any)), 0);
    const sockaddr_in taken = Loopback(PortOf(owner));
    EXPECT_EQ(os::BindExclusive(Udp(), Sa(taken), sizeof(taken)), -1);
}

// The library's set is handed to Winsock as its own: a set beyond 64 entries would
// be read past its end, so it is refused before the call.
TEST_F(WinsockTest, SelectRefusesACountAboveTheSetSize) {
    NVX_fd_set rd = {};
    rd.fd_count = NVX_FD_SETSIZE + 1;
    EXPECT_EQ(os::SelectMs(&rd, nullptr, nullptr, 0), -1);
    EXPECT_EQ(os::LastError(), WSAEINVAL);
}

TEST_F(WinsockTest, IoctlTakesOnlySingleValueCommands) {
    uint32_t arg = 0;
    EXPECT_EQ(os::IoctlSocket(Udp(), static_cast<int>(SIO_GET_EXTENSION_FUNCTION_POINTER), &arg),
              -1);
    EXPECT_EQ(os::LastError(), WSAEINVAL);
}

TEST_F(WinsockTest, LocalHostForNullAndEmptyNames) {
    char name[256];
    ASSERT_EQ(os::GetHostName(name, sizeof(name)), 0);
    const hostent* local = os::GetHostByName(name);
    ASSERT_NE(local, nullptr);
    const std::string expected = local->h_name;
    for (const char* asked : {static_cast<const char*>(nullptr), ""}) {
        const hostent* h = os::GetHostByName(asked);
        ASSERT_NE(h, nullptr) << (asked ? "empty" : "null");
        EXPECT_EQ(std::string(h->h_name), expected);
        EXPECT_EQ(h->h_addrtype, AF_INET);
    }
}

}  // namespace
}  // namespace nvx::testing
