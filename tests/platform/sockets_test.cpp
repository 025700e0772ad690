// Socket calls of the platform contract on real loopback sockets, with the results
// Winsock gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/platform.h"
#include "support/host.h"
#include "support/net.h"
#include "support/timing.h"

namespace nvx {
namespace {

using test::SetOf;

const os::Constants& K() {
    return os::Consts();
}

TEST(SocketTest, FamilySixNeverReachesTheKernel) {
    for (int type : {test::kDatagram, test::kStream, 5}) {
        os::SetLastError(0);
        EXPECT_EQ(os::Socket(NVX_AF_IPX, type, 0), NVX_INVALID_SOCKET) << type;
        EXPECT_EQ(os::LastError(), K().err_af_not_supported);
    }
}

// Only the three commands whose argument is one 32-bit value are carried out; any
// other, even one that the kernel knows and would answer with a larger record,
// fails and leaves the argument and the bytes after it alone.
TEST(SocketTest, IoctlCarriesOutOnlyTheOneWordCommands) {
    test::UdpPair pair;
    ASSERT_TRUE(test::MakeUdpPair(&pair));
    ASSERT_EQ(os::SendTo(pair.a.get(), "12345", 5, 0, pair.b_addr.sa(), 16), 5);
    ASSERT_TRUE(test::WaitReadable(pair.b.get(), 2000));
    const struct {
        int cmd;
        uint32_t in;
        int result;
        uint32_t out;
    } cases[] = {
        {K().cmd_fionread, 0, 0, 5},           // bytes of the waiting datagram
        {K().cmd_fionbio, 1, 0, 1},            // non-blocking on
        {0x8915, 0xAAAAAAAA, -1, 0xAAAAAAAA},  // an interface-address query
        {0x5413, 0xAAAAAAAA, -1, 0xAAAAAAAA},  // a terminal-size query
        {0, 0xAAAAAAAA, -1, 0xAAAAAAAA},      {-1, 0xAAAAAAAA, -1, 0xAAAAAAAA},
    };
    for (const auto& c : cases) {
        struct {
            uint32_t arg;
            unsigned char guard[60];
        } room;
        room.arg = c.in;
        std::memset(room.guard, 0x5C, sizeof room.guard);
        EXPECT_EQ(os::IoctlSocket(pair.b.get(), c.cmd, &room.arg), c.result) << c.cmd;
        EXPECT_EQ(room.arg, c.out) << c.cmd;
        for (unsigned char g : room.guard) ASSERT_EQ(g, 0x5C) << c.cmd;
    }
    // FIONBIO took effect: a receive with nothing waiting no longer blocks.
    char buf[8];
    ASSERT_EQ(os::Recv(pair.b.get(), buf, sizeof buf, 0), 5);
    EXPECT_EQ(os::Recv(pair.b.get(), buf, sizeof buf, 0), -1);
    EXPECT_EQ(os::LastError(), K().err_would_block);
}

// An address or option length too small for what the call returns is refused
// before the call, so nothing is consumed or cut.
class ShortLengthTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(test::MakeUdpPair(&udp_));
        uint32_t on = 1;  // a datagram wrongly consumed must not leave a receive blocked
        ASSERT_EQ(os::IoctlSocket(udp_.b.get(), K().cmd_fionbio, &on), 0);
        ASSERT_EQ(os::SendTo(udp_.a.get(), "dgram", 5, 0, udp_.b_addr.sa(), 16), 5);
        ASSERT_TRUE(test::WaitReadable(udp_.b.get(), 2000));
    }
    void ExpectFault(int rc, const char* what) {
        EXPECT_EQ(rc, -1) << what;
        EXPECT_EQ(os::LastError(), K().err_fault) << what;
    }
    test::UdpPair udp_;
};

TEST_F(ShortLengthTest, AddressLengths) {
    SockAddr16 addr;
    for (int len : {15, 4, 0, -1}) {
        int n = len;
        ExpectFault(os::GetSockName(udp_.b.get(), addr.sa(), &n), "getsockname");
        n = len;
        ExpectFault(os::RecvFrom(udp_.b.get(), addr.bytes, 16, 0, addr.sa(), &n), "recvfrom");
    }
    ExpectFault(os::GetSockName(udp_.b.get(), addr.sa(), nullptr), "getsockname without length");
    ExpectFault(os::RecvFrom(udp_.b.get(), addr.bytes, 16, 0, addr.sa(), nullptr),
                "recvfrom without length");
    // The datagram is still there, and a whole length gets it with its sender.
    char buf[16];
    int n = 16;
    EXPECT_EQ(os::RecvFrom(udp_.b.get(), buf, sizeof buf, 0, addr.sa(), &n), 5);
    EXPECT_EQ(n, 16);
    EXPECT_EQ(std::memcmp(addr.bytes, udp_.a_addr.bytes, 8), 0);
}

TEST_F(ShortLengthTest, OptionLengths) {
    int value = 0;
    for (int len : {3, 1, 0, -1}) {
        int n = len;
        ExpectFault(os::GetSockOpt(udp_.b.get(), K().sol_socket, K().so_broadcast, &value, &n),
                    "broadcast");
        n = len;
        ExpectFault(os::GetSockOpt(udp_.b.get(), K().sol_socket, K().so_error, &value, &n),
                    "pending error");
    }
    ExpectFault(os::GetSockOpt(udp_.b.get(), K().sol_socket, K().so_error, &value, nullptr),
                "no length");
    int n = sizeof value;
    EXPECT_EQ(os::GetSockOpt(udp_.b.get(), K().sol_socket, K().so_broadcast, &value, &n), 0);
    EXPECT_EQ(n, static_cast<int>(sizeof value));
}

TEST_F(ShortLengthTest, AcceptLengthLeavesTheConnectionQueued) {
    test::Socket listener = test::TcpListener();
    uint32_t on = 1;  // a wrongly taken connection must not leave the next accept blocked
    ASSERT_EQ(os::IoctlSocket(listener.get(), K().cmd_fionbio, &on), 0);
    test::Socket client(os::Socket(test::kInet, test::kStream, 0));
    const SockAddr16 to = test::LoopbackAddr(test::PortOf(listener.get()));
    ASSERT_EQ(os::Connect(client.get(), to.sa(), 16), 0);
    ASSERT_TRUE(test::WaitReadable(listener.get(), 2000));
    SockAddr16 peer;
    int n = 8;
    EXPECT_EQ(os::Accept(listener.get(), peer.sa(), &n), NVX_INVALID_SOCKET);
    EXPECT_EQ(os::LastError(), K().err_fault);
    n = 16;
    test::Socket accepted(os::Accept(listener.get(), peer.sa(), &n));
    EXPECT_TRUE(accepted.valid());
    EXPECT_EQ(n, 16);
    EXPECT_EQ(test::PortOf(client.get()), (peer.bytes[2] << 8) | peer.bytes[3]);
}

// A datagram longer than the buffer is an error, as on Windows, and it is gone
// unless it was only peeked at.
TEST(DatagramTest, TooLongForTheBufferFailsAndIsConsumed) {
    test::UdpPair pair;
    ASSERT_TRUE(test::MakeUdpPair(&pair));
    std::string big(100, 'B');
    big[0] = 'A';
    ASSERT_EQ(os::SendTo(pair.a.get(), big.data(), 100, 0, pair.b_addr.sa(), 16), 100);
    ASSERT_EQ(os::SendTo(pair.a.get(), "next", 4, 0, pair.b_addr.sa(), 16), 4);
    ASSERT_TRUE(test::WaitReadable(pair.b.get(), 2000));

    char buf[128] = {};
    EXPECT_EQ(os::Recv(pair.b.get(), buf, 10, K().msg_peek), -1);
    EXPECT_EQ(os::LastError(), K().err_msg_size);
    SockAddr16 from;
    int n = 16;
    EXPECT_EQ(os::RecvFrom(pair.b.get(), buf, 10, 0, from.sa(), &n), -1);
    EXPECT_EQ(os::LastError(), K().err_msg_size);
    EXPECT_EQ(buf[0], 'A') << "the buffer holds the start of the datagram";
    EXPECT_EQ(buf[10], 0) << "and nothing beyond its length";

    ASSERT_TRUE(test::WaitReadable(pair.b.get(), 2000));
    EXPECT_EQ(os::Recv(pair.b.get(), buf, sizeof buf, 0), 4);
    EXPECT_EQ(std::string(buf, 4), "next");
}

// Linux would deliver to the local host; Windows refuses the destination.
TEST(DestinationTest, AllZeroAddressIsRefused) {
    test::Socket listener = test::TcpListener();
    test::Socket udp_target = test::BoundSocket(test::kDatagram);
    test::Socket tcp(os::Socket(test::kInet, test::kStream, 0));
    test::Socket udp(os::Socket(test::kInet, test::kDatagram, 0));
    const SockAddr16 tcp_to = test::AnyAddr(test::PortOf(listener.get()));
    const SockAddr16 udp_to = test::AnyAddr(test::PortOf(udp_target.get()));

    EXPECT_EQ(os::Connect(tcp.get(), tcp_to.sa(), 16), -1);
    EXPECT_EQ(os::LastError(), K().err_addr_not_avail);
    EXPECT_EQ(os::SendTo(udp.get(), "x", 1, 0, udp_to.sa(), 16), -1);
    EXPECT_EQ(os::LastError(), K().err_addr_not_avail);
    EXPECT_EQ(os::Connect(udp.get(), udp_to.sa(), 16), -1);
    EXPECT_EQ(os::LastError(), K().err_addr_not_avail);
    EXPECT_FALSE(test::WaitReadable(udp_target.get(), 100)) << "nothing was delivered";
    EXPECT_FALSE(test::WaitReadable(listener.get(), 100)) << "no connection was made";
}

// A TCP listener can be bound again while a connection of its port sits in
// TIME_WAIT, as on Windows; UDP ports are never shared.
TEST(BindTest, TcpListenerRebindsDuringTimeWait) {
    uint16_t port = 0;
    {
        test::Socket listener = test::TcpListener();
        port = test::PortOf(listener.get());
        test::Socket client(os::Socket(test::kInet, test::kStream, 0));
        const SockAddr16 to = test::LoopbackAddr(port);
        ASSERT_EQ(os::Connect(client.get(), to.sa(), 16), 0);
        test::Socket server(os::Accept(listener.get(), nullptr, nullptr));
        ASSERT_TRUE(server.valid());
        server.Reset();  // the side that closes first keeps TIME_WAIT on the port
        char c;
        ASSERT_TRUE(test::WaitReadable(client.get(), 2000));
        ASSERT_EQ(os::Recv(client.get(), &c, 1, 0), 0);
    }
    const SockAddr16 addr = test::LoopbackAddr(port);
    // A bind without reuse shows that the old connection does hold the port. Wine
    // lets its Linux sockets reuse ports in TIME_WAIT whatever the Windows caller
    // asks for, so there it shows nothing.
    if (!test::RunningUnderWine()) {
        test::Socket plain(os::Socket(test::kInet, test::kStream, 0));
        EXPECT_EQ(os::BindExclusive(plain.get(), addr.sa(), 16), -1);
        EXPECT_EQ(os::LastError(), K().err_addr_in_use);
    }

    test::Socket again(os::Socket(test::kInet, test::kStream, 0));
    EXPECT_EQ(os::Bind(again.get(), addr.sa(), 16), 0);
    EXPECT_EQ(os::Listen(again.get(), 4), 0);
}

TEST(BindTest, UdpPortsAreNotShared) {
    test::Socket first = test::BoundSocket(test::kDatagram);
    const SockAddr16 addr = test::LoopbackAddr(test::PortOf(first.get()));
    test::Socket second(os::Socket(test::kInet, test::kDatagram, 0));
    EXPECT_EQ(os::Bind(second.get(), addr.sa(), 16), -1);
    EXPECT_EQ(os::LastError(), K().err_addr_in_use);
}

// Closing a socket releases calls that other threads are blocked in on it.
TEST(CloseTest, ReleasesCallsBlockedInOtherThreads) {
    enum Call { kRecv, kRecvFrom, kAccept };
    for (Call call : {kRecv, kRecvFrom, kAccept}) {
        test::TcpPair pair;
        ASSERT_TRUE(test::MakeTcpPair(&pair));
        test::Socket udp = test::BoundSocket(test::kDatagram);
        test::Socket listener = test::TcpListener();
        const NVX_SOCKET target = call == kRecv       ? pair.server.get()
                                  : call == kRecvFrom ? udp.get()
                                                      : listener.get();
        test::TimedThread blocked([&] {
            char buf[4];
            SockAddr16 from;
            int n = 16;
            if (call == kRecv) os::Recv(target, buf, sizeof buf, 0);
            if (call == kRecvFrom) os::RecvFrom(target, buf, sizeof buf, 0, from.sa(), &n);
            if (call == kAccept) test::Socket accepted(os::Accept(target, nullptr, nullptr));
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const uint16_t udp_port = test::PortOf(udp.get());
        const uint16_t listen_port = test::PortOf(listener.get());
        ASSERT_EQ(os::CloseSocket(call == kRecv       ? pair.server.Release()
                                  : call == kRecvFrom ? udp.Release()
                                                      : listener.Release()),
                  0);
        const bool released = blocked.FinishedWithin(std::chrono::seconds(2));
        EXPECT_TRUE(released) << "call " << call;
        if (!released) {
            // Free the thread some other way, so that the test still ends.
            os::Send(pair.client.get(), "x", 1, 0);
            test::Socket poke(
                os::Socket(test::kInet, call == kAccept ? test::kStream : test::kDatagram, 0));
            SockAddr16 to = test::LoopbackAddr(call == kAccept ? listen_port : udp_port);
            if (call == kAccept) os::Connect(poke.get(), to.sa(), 16);
            if (call == kRecvFrom) os::SendTo(poke.get(), "x", 1, 0, to.sa(), 16);
        }
    }
}

TEST(SocketLayerTest, GrantsTheVersionAskedFor) {
    for (auto [major, minor] : {std::pair<uint8_t, uint8_t>{1, 1}, {2, 2}}) {
        uint16_t granted = 0;
        EXPECT_EQ(os::StartSockets(major, minor, &granted), 0);
        EXPECT_EQ(granted, major | (minor << 8));
        EXPECT_EQ(os::StopSockets(), 0);
    }
}

}  // namespace
}  // namespace nvx
