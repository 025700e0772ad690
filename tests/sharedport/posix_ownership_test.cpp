// What a binder says to the owner, what makes it refuse to bind, and how ownership
// passes on inside one process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "binder.h"
#include "frame/alloc.h"
#include "sharedport/messages.h"
#include "support/posix_process.h"

namespace nvx::sptest {
namespace {

constexpr uint32_t kLo = 0x7F000001u;

class Ownership : public SharedPortTest {
  protected:
    void SetUp() override {
        SharedPortTest::SetUp();
        port_ = PickSharedPort();
        ASSERT_NE(port_, 0) << "no free port pair";
    }
    uint16_t control() const { return static_cast<uint16_t>(port_ + 10000); }
    uint16_t port_ = 0;
};

Bytes Big16(uint16_t v) {
    return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

TEST_F(Ownership, ClientRegistersOnceAndUnregistersWithTheSameFields) {
    // A stand-in owner holds both ports, so the binder becomes its client.
    RawUdp shared(0, port_);
    RawUdp control_sock(kLo, control());
    ASSERT_TRUE(shared.ok() && control_sock.ok());

    Binder b(port_);
    ASSERT_EQ(b.rc(), 0);
    EXPECT_FALSE(b.owner());
    Datagram reg;
    ASSERT_TRUE(control_sock.Recv(2000, &reg));
    Bytes want = {NVX_SP_REGISTER, 0x7F, 0x00, 0x00, 0x01, 0x00};
    for (uint8_t x : Big16(reg.from.port)) want.push_back(x);  // sent from its notice port
    for (uint8_t x : Big16(b.data_port())) want.push_back(x);
    EXPECT_EQ(reg.data, want);
    EXPECT_EQ(reg.from.addr >> 24, 127u);
    EXPECT_TRUE(control_sock.Silent(200)) << "one register only";

    ASSERT_EQ(b.Unbind(), 0);
    Datagram unreg;
    ASSERT_TRUE(control_sock.Recv(2000, &unreg));
    want[0] = NVX_SP_UNREGISTER;
    EXPECT_EQ(unreg.data, want);
    EXPECT_EQ(unreg.from, reg.from);
    EXPECT_TRUE(control_sock.Silent(700)) << "one unregister only";
}

TEST_F(Ownership, OwnerIgnoresOwnerGoneAtItsNoticePort) {
    Binder a(port_);
    ASSERT_EQ(a.rc(), 0);
    RawUdp poker;
    const uint16_t notice = NVX_ntohs(a.handle()->notice_port);
    for (const Bytes& junk : {Bytes{NVX_SP_OWNER_GONE}, Bytes{NVX_SP_WAKEUP}, Bytes{1, 1}}) {
        ASSERT_TRUE(poker.SendTo({kLo, notice}, junk));
    }
    ASSERT_TRUE(Sync(a, port_)) << "still relaying";
    EXPECT_TRUE(a.owner());
    EXPECT_FALSE(UdpPortFree(0, port_));
}

TEST_F(Ownership, OneClientTakesOverAndTheOtherRegistersWithIt) {
    auto a = std::make_unique<Binder>(port_);
    Binder b(port_);
    // c's register may still wait in the owner's control socket when the owner
    // leaves; it must get the notice all the same.
    Binder c(port_);
    ASSERT_EQ(a->rc() | b.rc() | c.rc(), 0);
    ASSERT_TRUE(a->owner());
    long long unbound_at = NowMs();
    ASSERT_EQ(a->Unbind(), 0);
    a.reset();

    // The notices go out after both ports are free, so a client can take them at once.
    long long deadline = NowMs() + 3000;
    while (!b.owner() && !c.owner() && NowMs() < deadline) usleep(5000);
    const Binder& winner = b.owner() ? b : c;
    const Binder& loser = b.owner() ? c : b;
    ASSERT_TRUE(winner.owner());
    EXPECT_LT(NowMs() - unbound_at, 400);
    EXPECT_FALSE(loser.owner());

    // The loser registers about 500 ms after the notice; until then it is not served.
    RawUdp device;
    int probe = 0;
    long long loser_first = 0;
    while (!loser_first && NowMs() < deadline + 2000) {
        ASSERT_TRUE(device.SendTo({kLo, port_}, {static_cast<uint8_t>(++probe)}));
        Datagram got;
        ASSERT_TRUE(winner.RecvData(1000, &got)) << "the new owner relays to itself";
        if (loser.RecvData(20, &got)) loser_first = NowMs();
    }
    ASSERT_NE(loser_first, 0) << "the other client never registered with the new owner";
    EXPECT_GE(loser_first - unbound_at, 450);
    EXPECT_LT(loser_first - unbound_at, 1500);
    EXPECT_FALSE(loser.owner());
}

// The descriptor of this process's socket bound to addr:port, or -1. Found through
// the system rather than the binding, whose fields belong to its relay thread.
int FindSocket(uint32_t addr, uint16_t port) {
    for (int fd = 0; fd < 1024; ++fd) {
        sockaddr_in sin{};
        socklen_t len = sizeof sin;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len) == 0 &&
            sin.sin_family == AF_INET && ntohl(sin.sin_addr.s_addr) == addr &&
            ntohs(sin.sin_port) == port) {
            return fd;
        }
    }
    return -1;
}

TEST_F(Ownership, OwnerWhoseWaitFailsHandsThePortOn) {
    Binder a(port_);
    Binder b(port_);
    ASSERT_TRUE(a.owner());
    ASSERT_TRUE(Sync(a, port_));
    // Pull the control socket from under the owner's relay thread and wake it: its
    // next wait fails on the closed descriptor. Nothing may open a descriptor until
    // the thread has given up (it would take the closed number), so the sockets the
    // test needs are opened first.
    RawUdp poker;
    RawUdp device;
    const int control_fd = FindSocket(kLo, control());
    ASSERT_GE(control_fd, 0);
    ASSERT_EQ(close(control_fd), 0);
    ASSERT_TRUE(poker.SendTo({kLo, NVX_ntohs(a.handle()->notice_port)}, {NVX_SP_WAKEUP}));

    for (long long end = NowMs() + 3000; !b.owner() && NowMs() < end;) usleep(5000);
    ASSERT_TRUE(b.owner()) << "the failed owner must give the port up and notify";
    EXPECT_FALSE(a.owner());
    ASSERT_TRUE(device.SendTo({kLo, port_}, {'z'}));
    Datagram got;
    ASSERT_TRUE(b.RecvData(2000, &got));
    EXPECT_EQ(got.data, Bytes{'z'});
    EXPECT_TRUE(a.Silent(300)) << "a binding whose thread ended is served no more";
    long long start = NowMs();
    EXPECT_EQ(a.Unbind(), 0);
    EXPECT_LT(NowMs() - start, 500) << "its thread has already ended";
}

// Makes the n-th allocation of a bind fail, for n = 1, 2, ... until the bind
// succeeds; each failure must leave nothing behind. The last failure point is the
// relay thread's start. A group text is given so that its copy is made too; it is
// no address, so nothing is joined on the host's network.
class FailedAllocation : public Ownership, public ::testing::WithParamInterface<bool> {};

TEST_P(FailedAllocation, ReleasesEverythingTheBindAcquired) {
    const bool as_client = GetParam();
    std::unique_ptr<RawUdp> fake_shared, fake_control;
    if (as_client) {  // a stand-in owner holds the ports
        fake_shared = std::make_unique<RawUdp>(0, port_);
        fake_control = std::make_unique<RawUdp>(kLo, control());
        ASSERT_TRUE(fake_shared->ok() && fake_control->ok());
    }
    int failures = 0;
    for (long n = 1; n < 50; ++n) {
        NVX_SOCKET s = NVX_socket(AF_INET, SOCK_DGRAM, 0);
        auto* h = reinterpret_cast<SharedPortBinding*>(uintptr_t{8});
        nvx::testing::FailAllocation(n);
        int rc = NVX_BindToSharedPort(s, port_, "no-group", &h);
        nvx::testing::FailAllocation(0);
        if (rc == 0) {
            EXPECT_EQ(NVX_UnbindFromSharedPort(h), 0);
            NVX_closesocket(s);
            break;
        }
        ++failures;
        SCOPED_TRACE("allocation " + std::to_string(n));
        EXPECT_EQ(h, nullptr);
        if (!as_client) {
            EXPECT_TRUE(UdpPortFree(0, port_));
            EXPECT_TRUE(UdpPortFree(kLo, control()));
        } else {
            // Whoever was told of the binder is told that it is gone again.
            Datagram reg, unreg;
            if (fake_control->Recv(0, &reg)) {
                ASSERT_TRUE(fake_control->Recv(1000, &unreg));
                EXPECT_EQ(reg.data[0], NVX_SP_REGISTER);
                EXPECT_EQ(unreg.data[0], NVX_SP_UNREGISTER);
                EXPECT_EQ(Bytes(reg.data.begin() + 1, reg.data.end()),
                          Bytes(unreg.data.begin() + 1, unreg.data.end()));
            }
        }
        NVX_closesocket(s);
    }
    EXPECT_GE(failures, 3) << "binding, group copy and thread each allocate";
}

INSTANTIATE_TEST_SUITE_P(SharedPort, FailedAllocation, ::testing::Values(false, true),
                         [](const auto& tp) { return tp.param ? "Client" : "Owner"; });

// 0 when binding the privileged port is refused at once; else a code saying why not.
int BindPrivileged(uint16_t port) {
    NVX_SOCKET s = NVX_socket(AF_INET, SOCK_DGRAM, 0);
    SharedPortBinding* h = nullptr;
    long long start = NowMs();
    int rc = NVX_BindToSharedPort(s, port, nullptr, &h);
    if (rc == 0) return 1;                 // became a binder that can never receive
    if (h) return 2;                       // failure with a handle
    if (NowMs() - start >= 400) return 3;  // waited like a client first
    return 0;
}

TEST_F(Ownership, PrivilegedPortIsRefusedRatherThanJoinedAsClient) {
    // A low port that nobody holds: root can bind it, anybody else is refused.
    const bool root = test::IsRoot();
    uint16_t low = 0;
    for (uint16_t p = 1023; p >= 600 && !low; --p) {
        RawUdp probe(0, p);
        bool usable = root ? probe.ok() : !probe.ok() && probe.bind_errno() == EACCES;
        if (usable && UdpPortFree(0, static_cast<uint16_t>(p + 10000))) low = p;
    }
    if (!root && !low) GTEST_SKIP() << "low ports are not privileged here";
    ASSERT_NE(low, 0);
    if (root) {
        // The bind runs in a child that has given up root.
        auto as_nobody = [low] {
            if (setgid(65534) != 0 || setuid(65534) != 0) return 100;
            return BindPrivileged(low);
        };
        EXPECT_EQ(test::RunInChildProcess(as_nobody, 5000), 0);
    } else {
        EXPECT_EQ(BindPrivileged(low), 0);
    }
}

}  // namespace
}  // namespace nvx::sptest
