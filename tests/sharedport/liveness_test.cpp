// A binding's periodic check: a register that went nowhere is made good once an owner
// binds, a binder that registered once and says nothing more is never dropped, and
// one whose data port has gone is forgotten.
#include <atomic>
#include <chrono>
#include <thread>

#include "binder.h"
#include "frame/platform.h"
#include "frame/seam_store.h"
#include "sharedport/messages.h"
#include "wire_bytes.h"

namespace nvx::sptest {
namespace {

constexpr uint32_t kLo = 0x7F000001u;

Bytes Register(uint8_t type, const RawUdp& notice, uint16_t data) {
    return ControlBytes(type, notice.port(), data);
}

class Liveness : public FreePortTest {
  protected:
    void TearDown() override {
        os::seams::SetTickClock(nullptr);
        FreePortTest::TearDown();
    }
    Endpoint control_endpoint() const { return {kLo, control()}; }
};

// A clock that runs a hundred times faster than real time: a minute passes in 0.6 s
// and the periodic check runs every 10 ms.
uint32_t FastTicks() {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<uint32_t>(ms * 100);
}

// A clock the test moves itself, so that simulated time does not depend on how fast
// the host runs the test.
std::atomic<uint32_t> g_manual_ticks{1000};
uint32_t ManualTicks() {
    return g_manual_ticks.load();
}

TEST_F(Liveness, RegisterThatWentNowhereIsServedOnceAnOwnerBinds) {
    // A stand-in holds both ports and relays nothing, so the binder is a client of
    // nobody: its register goes to a socket that never reads it.
    auto stand_in = std::make_unique<RawUdp>(0, port_);
    auto stand_in_control = std::make_unique<RawUdp>(0x7F000001u, control());
    ASSERT_TRUE(stand_in->ok() && stand_in_control->ok());
    Binder client(port_);
    ASSERT_EQ(client.rc(), 0);
    ASSERT_FALSE(client.owner());
    stand_in.reset();
    stand_in_control.reset();
    Binder owner(port_);
    ASSERT_EQ(owner.rc(), 0);
    // Whoever owns the port now, the other is served within two periods.
    const Binder& served = owner.owner() ? client : owner;
    const Binder& relaying = owner.owner() ? owner : client;
    RawUdp device;
    Datagram d;
    bool got = false;
    for (long long end = NowMs() + 3000; !got && NowMs() < end;) {
        ASSERT_TRUE(device.SendTo({kLo, port_}, {'p'}));
        got = served.RecvData(100, &d);
    }
    ASSERT_TRUE(got) << "the lost register was never made good";
    EXPECT_EQ(d.from, device.local());
    EXPECT_TRUE(relaying.RecvData(1000, &d));
}

TEST_F(Liveness, BinderThatRegisteredOnceKeepsReceivingThroughSimulatedMinutes) {
    Binder owner(port_);
    ASSERT_TRUE(owner.owner());
    // A binder that speaks only the wire bytes: one register, never repeated.
    RawUdp notice, data;
    ASSERT_TRUE(notice.SendTo(control_endpoint(), Register(kRegisterType, notice, data.port())));
    ASSERT_TRUE(Sync(owner, port_));
    os::seams::SetTickClock(ManualTicks);
    RawUdp device;
    // Five simulated minutes, a datagram every simulated 10 seconds; each datagram
    // wakes the owner, which finds its periodic check due every time.
    for (int sent = 0; sent < 30; ++sent) {
        g_manual_ticks += 10 * 1000;
        ASSERT_TRUE(device.SendTo({kLo, port_}, {static_cast<uint8_t>(sent)}));
        Datagram d;
        ASSERT_TRUE(NextRelayedData(data, 2000, &d)) << "dropped after " << sent << " datagrams";
        EXPECT_EQ(d.data.back(), static_cast<uint8_t>(sent));
    }
}

TEST_F(Liveness, BinderWhoseDataPortHasGoneIsForgotten) {
    if (!os::NamesUdpPortHolders()) {
        GTEST_SKIP() << "the host's table of UDP sockets cannot be relied on: an owner forgets "
                        "nobody there";
    }
    Binder owner(port_);
    ASSERT_TRUE(owner.owner());
    RawUdp notice;
    uint16_t data_port = 0;
    {
        RawUdp data;
        data_port = data.port();
        ASSERT_TRUE(notice.SendTo(control_endpoint(), Register(kRegisterType, notice, data_port)));
        ASSERT_TRUE(Sync(owner, port_));
        RawUdp device;
        ASSERT_TRUE(device.SendTo({kLo, port_}, {1}));
        Datagram d;
        ASSERT_TRUE(NextRelayedData(data, 2000, &d)) << "registered";
    }
    // Gone without a word; a few periods pass while its port is free.
    os::seams::SetTickClock(FastTicks);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(Sync(owner, port_));
    RawUdp reused(kLo, data_port);
    ASSERT_TRUE(reused.ok());
    RawUdp device;
    ASSERT_TRUE(device.SendTo({kLo, port_}, {2}));
    Datagram d;
    ASSERT_TRUE(owner.RecvData(2000, &d));
    EXPECT_FALSE(NextRelayedData(reused, 300, &d)) << "a gone binder's entry outlived its port";
}

// The host's own answers, or none while the test says the system cannot be asked.
std::atomic<bool> g_questions_fail{false};
bool FailingWhileSet(os::UdpPortHolder* ports, size_t count) {
    if (!g_questions_fail.load()) return os::RealFindUdpPortHolders(ports, count, nullptr);
    os::SetLastError(os::Consts().err_no_buffers);
    return false;
}

class FailedQuestions : public Liveness {
  protected:
    void TearDown() override {
        os::seams::SetUdpPortHolders(nullptr);
        g_questions_fail = false;
        Liveness::TearDown();
    }
};

// While the system cannot be asked who holds a port, nothing is concluded from the
// silence: through many periods the owner drops neither a binder of its own kind nor
// one that registered once, and the client still takes the headers off.
TEST_F(FailedQuestions, DropNoBinderAndRefuseNoRelay) {
    if (!os::NamesUdpPortHolders()) {
        GTEST_SKIP() << "the host's table of UDP sockets cannot be relied on: no question is "
                        "asked there";
    }
    os::seams::SetUdpPortHolders(FailingWhileSet);
    Binder owner(port_), client(port_);
    ASSERT_TRUE(owner.owner());
    ASSERT_EQ(client.rc(), 0);
    RawUdp notice, data;
    ASSERT_TRUE(notice.SendTo(control_endpoint(), Register(kRegisterType, notice, data.port())));
    ASSERT_TRUE(Sync(owner, port_));
    RawUdp device;
    auto every_binder_gets = [&](uint8_t seq) {
        SCOPED_TRACE(seq);
        ASSERT_TRUE(device.SendTo({kLo, port_}, {seq}));
        Datagram d;
        ASSERT_TRUE(owner.RecvData(2000, &d));
        ASSERT_TRUE(NextRelayedData(data, 2000, &d)) << "the binder that registered once";
        ASSERT_TRUE(client.RecvData(2000, &d)) << "the client";
        EXPECT_EQ(d.data, Bytes{seq}) << "the client got the relay header";
        EXPECT_EQ(d.from, device.local());
    };
    every_binder_gets(0);
    g_questions_fail = true;
    os::seams::SetTickClock(FastTicks);
    for (uint8_t seq = 1; seq <= 10; ++seq) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // three periods
        every_binder_gets(seq);
    }
    g_questions_fail = false;
    every_binder_gets(11);
}

}  // namespace
}  // namespace nvx::sptest
