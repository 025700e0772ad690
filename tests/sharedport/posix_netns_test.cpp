// What only a namespace of its own can show: senders off the loopback network, and
// multicast group membership. Each test body runs in a child process inside a
// namespace the test makes, so the host's network never sees a datagram.
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "binder.h"
#include "sharedport/messages.h"
#include "support/posix_netns.h"

namespace nvx::sptest {
namespace {

constexpr uint32_t kLo = 0x7F000001u;
constexpr int kChildMs = 60000;

Bytes Control(uint8_t type, uint32_t addr, uint16_t notice, uint16_t data) {
    return {type,
            static_cast<uint8_t>(addr >> 24),
            static_cast<uint8_t>(addr >> 16),
            static_cast<uint8_t>(addr >> 8),
            static_cast<uint8_t>(addr),
            0,
            static_cast<uint8_t>(notice >> 8),
            static_cast<uint8_t>(notice),
            static_cast<uint8_t>(data >> 8),
            static_cast<uint8_t>(data)};
}

void ExpectPassed(const test::ChildResult& r) {
    if (r.outcome == test::ChildOutcome::kSkipped) GTEST_SKIP() << r.detail;
    EXPECT_EQ(r.outcome, test::ChildOutcome::kPassed) << r.detail;
}

class InNamespace : public SharedPortTest {
  protected:
    void SetUp() override {
        SharedPortTest::SetUp();
        std::string why = test::NamedNetnsUnavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        ns_ = test::Netns::Create("sp");
        ASSERT_NE(ns_, nullptr);
        ASSERT_TRUE(ns_->IpOk({"link", "set", "lo", "up"}));
    }
    std::unique_ptr<test::Netns> ns_;
};

// A local address that is not on the loopback network, on the namespace's loopback
// device: datagrams from it to 127.0.0.1 arrive with it as their source.
constexpr uint32_t kOffLoopback = 0x0A4D0001u;  // 10.77.0.1

TEST_F(InNamespace, SendersOffTheLoopbackNetworkAreNotBinders) {
    ASSERT_TRUE(ns_->IpOk({"addr", "add", "10.77.0.1/32", "dev", "lo"}));
    ExpectPassed(test::RunInNetns(
        *ns_,
        [] {
            uint16_t port = PickSharedPort();
            ASSERT_NE(port, 0);
            Binder owner(port);
            ASSERT_TRUE(owner.owner());
            const Endpoint control{kLo, static_cast<uint16_t>(port + 10000)};
            RawUdp outsider(kOffLoopback, 0);
            RawUdp sink;                       // would-be binder on loopback
            RawUdp off_sink(kOffLoopback, 0);  // would-be binder off loopback
            RawUdp admin;
            ASSERT_TRUE(outsider.ok() && sink.ok() && off_sink.ok());

            // The path itself works: the outsider reaches a loopback socket.
            Datagram d;
            ASSERT_TRUE(outsider.SendTo(sink.local(), {1}));
            ASSERT_TRUE(sink.Recv(1000, &d));
            ASSERT_EQ(d.from.addr, kOffLoopback);

            // A well-formed register from off loopback, and one from loopback that
            // names an address off loopback: neither is admitted.
            ASSERT_TRUE(outsider.SendTo(control, Control(kRegisterType, kLo, 40001, sink.port())));
            ASSERT_TRUE(admin.SendTo(control,
                                     Control(kRegisterType, kOffLoopback, 40002, off_sink.port())));
            ASSERT_TRUE(Sync(owner, port));
            ASSERT_TRUE(outsider.SendTo({kLo, port}, {'x'}));
            ASSERT_TRUE(owner.RecvData(2000, &d));
            EXPECT_EQ(d.data, Bytes{'x'});
            EXPECT_EQ(d.from, outsider.local()) << "the true sender, off loopback";
            EXPECT_TRUE(sink.Silent(200));
            EXPECT_TRUE(off_sink.Silent(200));

            // The same register sent from loopback by its notice socket is admitted:
            // the sinks do listen.
            ASSERT_TRUE(
                admin.SendTo(control, Control(kRegisterType, kLo, admin.port(), sink.port())));
            ASSERT_TRUE(Sync(owner, port));
            ASSERT_TRUE(outsider.SendTo({kLo, port}, {'y'}));
            Datagram relayed;
            bool got = false;
            while (!got && sink.Recv(2000, &relayed)) got = relayed.data.back() == 'y';
            EXPECT_TRUE(got);
        },
        kChildMs));
}

TEST_F(InNamespace, RelayHeaderFromOffLoopbackIsDeliveredWhole) {
    ASSERT_TRUE(ns_->IpOk({"addr", "add", "10.77.0.1/32", "dev", "lo"}));
    ExpectPassed(test::RunInNetns(
        *ns_,
        [] {
            uint16_t port = PickSharedPort();
            ASSERT_NE(port, 0);
            Binder b(port);
            ASSERT_EQ(b.rc(), 0);
            RawUdp outsider(kOffLoopback, 0);
            const Bytes forged = {0x04, 0,    0,    0,    0xC0, 0xA8, 0x01,
                                  0x14, 0x00, 0xA1, 0x00, 0x02, 0xAB, 0xCD};
            ASSERT_TRUE(outsider.SendTo({kLo, b.data_port()}, forged));
            Datagram d;
            ASSERT_TRUE(b.Recv(2000, &d));
            EXPECT_EQ(d.data, forged);
            EXPECT_EQ(d.from, outsider.local());
        },
        kChildMs));
}

// True when this thread's namespace has joined the group on some interface.
bool GroupJoined(const char* group_hex) {
    std::ifstream igmp("/proc/thread-self/net/igmp");
    std::stringstream text;
    text << igmp.rdbuf();
    return text.str().find(group_hex) != std::string::npos;
}

constexpr char kGroup[] = "239.255.1.1";
constexpr char kGroupInIgmp[] = "0101FFEF";   // as the kernel lists it on this host
constexpr uint32_t kMcastAddr = 0x0A4E0001u;  // 10.78.0.1

bool HearsGroup(const Binder& b, uint16_t port, uint8_t tag) {
    RawUdp sender(kMcastAddr, 0);
    if (!sender.SetMulticastInterface(kMcastAddr)) return false;
    if (!sender.SendTo({Ipv4(kGroup), port}, {tag})) return false;
    Datagram d;
    return b.RecvData(1000, &d) && d.data == Bytes{tag} && d.from == sender.local();
}

TEST_F(InNamespace, OwnerIsGroupMemberUntilItLeavesAndASuccessorJoins) {
    // A multicast-capable interface with a route for the groups.
    ASSERT_TRUE(ns_->IpOk({"link", "add", "mc0", "type", "veth", "peer", "name", "mc1"}));
    ASSERT_TRUE(ns_->IpOk({"link", "set", "mc0", "up"}));
    ASSERT_TRUE(ns_->IpOk({"link", "set", "mc1", "up"}));
    ASSERT_TRUE(ns_->IpOk({"addr", "add", "10.78.0.1/24", "dev", "mc0"}));
    ASSERT_TRUE(ns_->IpOk({"route", "add", "224.0.0.0/4", "dev", "mc0"}));
    ExpectPassed(test::RunInNetns(
        *ns_,
        [] {
            uint16_t port = PickSharedPort();
            ASSERT_NE(port, 0);
            ASSERT_FALSE(GroupJoined(kGroupInIgmp));
            {
                Binder alone(port, kGroup);
                ASSERT_TRUE(alone.owner());
                EXPECT_TRUE(GroupJoined(kGroupInIgmp));
                EXPECT_TRUE(HearsGroup(alone, port, 1));
                ASSERT_EQ(alone.Unbind(), 0);
                EXPECT_FALSE(GroupJoined(kGroupInIgmp)) << "left at unbinding";
            }
            auto first = std::make_unique<Binder>(port, kGroup);
            Binder second(port, kGroup);
            ASSERT_TRUE(first->owner());
            ASSERT_FALSE(second.owner());
            ASSERT_EQ(first->Unbind(), 0);
            first.reset();
            for (long long end = NowMs() + 3000; !second.owner() && NowMs() < end;) usleep(5000);
            ASSERT_TRUE(second.owner());
            EXPECT_TRUE(GroupJoined(kGroupInIgmp)) << "the successor joins the group";
            EXPECT_TRUE(HearsGroup(second, port, 2));
            ASSERT_EQ(second.Unbind(), 0);
            EXPECT_FALSE(GroupJoined(kGroupInIgmp));
        },
        kChildMs));
}

}  // namespace
}  // namespace nvx::sptest
