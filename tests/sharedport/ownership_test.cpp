// What a binder says to the owner and how ownership passes on inside one process.
#include <chrono>
#include <thread>

#include "frame/alloc.h"
#include "ownership_fixture.h"
#include "sharedport/messages.h"
#include "support/net.h"

namespace nvx::sptest {
namespace {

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
    Bytes want = {kRegisterType, 0x7F, 0x00, 0x00, 0x01, 0x00};
    for (uint8_t x : Big16(reg.from.port)) want.push_back(x);  // sent from its notice port
    for (uint8_t x : Big16(b.data_port())) want.push_back(x);
    EXPECT_EQ(reg.data, want);
    EXPECT_EQ(reg.from.addr >> 24, 127u);
    EXPECT_TRUE(control_sock.Silent(200)) << "one register only";

    ASSERT_EQ(b.Unbind(), 0);
    Datagram unreg;
    ASSERT_TRUE(control_sock.Recv(2000, &unreg));
    want[0] = kUnregisterType;
    EXPECT_EQ(unreg.data, want);
    EXPECT_EQ(unreg.from, reg.from);
    EXPECT_TRUE(control_sock.Silent(700)) << "one unregister only";
}

TEST_F(Ownership, OwnerIgnoresOwnerGoneAtItsNoticePort) {
    Binder a(port_);
    ASSERT_EQ(a.rc(), 0);
    RawUdp poker;
    const uint16_t notice = NVX_ntohs(a.handle()->notice_port);
    for (const Bytes& junk : {Bytes{kOwnerGoneType}, Bytes{kWakeUpType}, Bytes{1, 1}}) {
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
    while (!b.owner() && !c.owner() && NowMs() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
        NVX_SOCKET s = NVX_socket(test::kInet, test::kDatagram, 0);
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
                EXPECT_EQ(reg.data[0], kRegisterType);
                EXPECT_EQ(unreg.data[0], kUnregisterType);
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

}  // namespace
}  // namespace nvx::sptest
