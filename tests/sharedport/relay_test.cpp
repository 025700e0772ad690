// The owner's relay: who gets each datagram, in which order, and what is not relayed.
#include <numeric>

#include "binder.h"
#include "sharedport/messages.h"
#include "support/host.h"
#include "wire_bytes.h"

namespace nvx::sptest {
namespace {

constexpr uint32_t kLo = 0x7F000001u;

// A control message as a binder would send it, for a hand-made binder.
Bytes Control(uint8_t type, uint32_t addr_host, uint16_t notice, uint16_t data) {
    Bytes m = {type,
               static_cast<uint8_t>(addr_host >> 24),
               static_cast<uint8_t>(addr_host >> 16),
               static_cast<uint8_t>(addr_host >> 8),
               static_cast<uint8_t>(addr_host),
               0};
    for (uint8_t x : Big16(notice)) m.push_back(x);
    for (uint8_t x : Big16(data)) m.push_back(x);
    return m;
}

// The same, sent from the hand-made binder's notice socket, as a binder sends it.
Bytes Control(uint8_t type, const RawUdp& notice, uint16_t data) {
    return Control(type, notice.local().addr, notice.port(), data);
}

Bytes Pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(0x80 + i * 7);
    return b;
}

class Relay : public FreePortTest {
  protected:
    void SetUp() override {
        FreePortTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        owner_ = std::make_unique<Binder>(port_);
        ASSERT_EQ(owner_->rc(), 0);
        ASSERT_TRUE(owner_->owner());
    }
    void TearDown() override {
        owner_.reset();
        FreePortTest::TearDown();
    }
    Endpoint shared() const { return {kLo, port_}; }
    Endpoint control_endpoint() const { return {kLo, control()}; }
    // Sends control messages from loopback and waits until the owner has handled them.
    void Tell(std::initializer_list<Bytes> messages) {
        for (const Bytes& m : messages) ASSERT_TRUE(notice_.SendTo(control_endpoint(), m));
        ASSERT_TRUE(Sync(*owner_, port_));
    }
    // Each message from its own sender.
    void TellFrom(std::initializer_list<std::pair<const RawUdp*, Bytes>> messages) {
        for (const auto& [from, m] : messages) ASSERT_TRUE(from->SendTo(control_endpoint(), m));
        ASSERT_TRUE(Sync(*owner_, port_));
    }
    static bool NextData(const RawUdp& sock, int timeout_ms, Datagram* d) {
        return NextRelayedData(sock, timeout_ms, d);
    }

    std::unique_ptr<Binder> owner_;
    RawUdp notice_;  // the hand-made binder's notice socket: sends its control messages
    RawUdp device_;  // a sender from outside the binders
};

TEST_F(Relay, EachOfThreeBindersGetsEachDatagramOnce) {
    Binder b(port_);
    Binder c(port_);
    ASSERT_EQ(b.rc() | c.rc(), 0);
    ASSERT_TRUE(Sync(*owner_, port_));
    for (uint8_t k = 1; k <= 3; ++k) ASSERT_TRUE(device_.SendTo(shared(), {k, 0xFF}));
    for (const Binder* x : {owner_.get(), &b, &c}) {
        for (uint8_t k = 1; k <= 3; ++k) {
            Datagram got;
            ASSERT_TRUE(x->RecvData(2000, &got));
            EXPECT_EQ(got.data, (Bytes{k, 0xFF}));
            EXPECT_EQ(got.from, device_.local());
        }
        EXPECT_TRUE(x->Silent(100)) << "no second copy";
    }
}

TEST_F(Relay, NewestRegistrationIsServedFirst) {
    if (test::RunningUnderWine()) {
        GTEST_SKIP() << "Wine sends from 127.0.0.1 whatever loopback address a socket is bound "
                        "to, and a register counts only from the address it names";
    }
    // Three binders on one data port told apart by their loopback addresses: one
    // socket receives all three copies in the order they were sent.
    RawUdp sink(0, 0);
    RawUdp n1(0x7F000001u), n2(0x7F000002u), n3(0x7F000003u);
    ASSERT_TRUE(sink.ok() && n1.ok() && n2.ok() && n3.ok());
    TellFrom({{&n1, Control(kRegisterType, n1, sink.port())},
              {&n2, Control(kRegisterType, n2, sink.port())},
              {&n3, Control(kRegisterType, n3, sink.port())}});
    ASSERT_TRUE(device_.SendTo(shared(), {0x42}));
    std::vector<uint32_t> order;
    Datagram d;
    while (order.size() < 4 && NextData(sink, 1000, &d)) order.push_back(d.to.addr);
    EXPECT_EQ(order, (std::vector<uint32_t>{0x7F000003u, 0x7F000002u, 0x7F000001u}));
}

TEST_F(Relay, RelayedBytesCarryTheHeaderInFrontOfThePayload) {
    RawUdp sink;
    Tell({Control(kRegisterType, notice_, sink.port())});
    Bytes payload = Pattern(5);
    ASSERT_TRUE(device_.SendTo(shared(), payload));
    Datagram d;
    ASSERT_TRUE(NextData(sink, 2000, &d));
    Bytes want = {0x04, 0x00, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x01};
    for (uint8_t x : Big16(device_.port())) want.push_back(x);
    for (uint8_t x : Big16(5)) want.push_back(x);
    want.insert(want.end(), payload.begin(), payload.end());
    EXPECT_EQ(d.data, want);
    EXPECT_EQ(d.from.port, owner_->data_port()) << "relays leave from the owner's data socket";
}

// Relays leave from the caller's own data socket. A client that went without
// unregistering leaves a closed port in the table: Windows would report the
// port-unreachable of a relay to it as a failure of the caller's next receive.
TEST_F(Relay, ClientGoneWithoutUnregisteringDoesNotFailTheOwnersReceives) {
    uint16_t gone_port = 0;
    {
        RawUdp gone;
        gone_port = gone.port();
    }
    Tell({Control(kRegisterType, notice_, gone_port)});
    for (uint8_t k = 1; k <= 3; ++k) {
        ASSERT_TRUE(device_.SendTo(shared(), {k}));
        Datagram got;
        ASSERT_TRUE(owner_->RecvData(2000, &got)) << "datagram " << int{k};
        EXPECT_EQ(got.data, Bytes{k});
    }
}

TEST_F(Relay, SameAddressAndNoticePortMakeOneEntryWithTheFirstDataPort) {
    RawUdp first, second;
    Tell({Control(kRegisterType, notice_, first.port()),
          Control(kRegisterType, notice_, second.port())});
    ASSERT_TRUE(device_.SendTo(shared(), {7}));
    Datagram d;
    ASSERT_TRUE(NextData(first, 2000, &d));
    EXPECT_FALSE(NextData(first, 100, &d)) << "one entry, one copy";
    EXPECT_FALSE(NextData(second, 200, &d));
}

// An unregister ends only the sender's own entry, the one its notice port registered,
// whatever data port it names: any local user can read another binder's ports.
TEST_F(Relay, UnregisterEndsOnlyTheSendersOwnEntry) {
    RawUdp older, newer, older_notice, newer_notice, stranger;
    TellFrom({{&older_notice, Control(kRegisterType, older_notice, older.port())},
              {&newer_notice, Control(kRegisterType, newer_notice, newer.port())},
              // Notice port of the newer entry, data port of the older one.
              {&newer_notice, Control(kUnregisterType, newer_notice, older.port())}});
    ASSERT_TRUE(device_.SendTo(shared(), {1}));
    Datagram d;
    EXPECT_TRUE(NextData(older, 2000, &d));
    EXPECT_FALSE(NextData(newer, 200, &d));

    // The data port alone, or the notice port named from another socket, ends nothing.
    TellFrom({{&stranger, Control(kUnregisterType, stranger, older.port())},
              {&stranger, Control(kUnregisterType, kLo, older_notice.port(), older.port())}});
    ASSERT_TRUE(device_.SendTo(shared(), {2}));
    EXPECT_TRUE(NextData(older, 2000, &d));
    EXPECT_EQ(d.data.back(), 2);
}

// The unregister's own rules: a match on the data port alone ends the entry when its
// own notice socket sends it, and of two matching entries only the one nearer the
// head goes; the entry's data socket may end it too.
struct UnregisterCase {
    const char* name;
    // Two entries, older (notice o_n, data o_d) and newer (n_n, n_d); which socket
    // sends the unregister, and the ports it names.
    char sender;  // 'o' older's notice, 'd' older's data socket, 'n' newer's notice
    char named_notice, named_data;  // 'o', 'n' or 'x' (a port of neither)
    bool older_stays, newer_stays;
};

class Unregistering : public Relay, public ::testing::WithParamInterface<UnregisterCase> {};

TEST_P(Unregistering, EndsTheEntryAsTheRulesSay) {
    const UnregisterCase& c = GetParam();
    RawUdp older, newer, older_notice, newer_notice, spare;
    TellFrom({{&older_notice, Control(kRegisterType, older_notice, older.port())},
              {&newer_notice, Control(kRegisterType, newer_notice, newer.port())}});
    auto notice = [&](char w) {
        return w == 'o' ? older_notice.port() : w == 'n' ? newer_notice.port() : spare.port();
    };
    auto data = [&](char w) {
        return w == 'o' ? older.port() : w == 'n' ? newer.port() : spare.port();
    };
    const RawUdp* sender = c.sender == 'o'   ? &older_notice
                           : c.sender == 'd' ? &older
                                             : &newer_notice;
    TellFrom({{sender, Control(kUnregisterType, kLo, notice(c.named_notice), data(c.named_data))}});
    ASSERT_TRUE(device_.SendTo(shared(), {9}));
    Datagram d;
    EXPECT_EQ(NextData(older, c.older_stays ? 2000 : 200, &d), c.older_stays);
    EXPECT_EQ(NextData(newer, c.newer_stays ? 2000 : 200, &d), c.newer_stays);
}

INSTANTIATE_TEST_SUITE_P(
    SharedPort, Unregistering,
    ::testing::Values(
        // The data port matches, the notice port named is another: still ended.
        UnregisterCase{"DataPortMatchFromItsNoticeSocket", 'o', 'x', 'o', false, true},
        UnregisterCase{"DataPortMatchFromItsDataSocket", 'd', 'x', 'o', false, true},
        UnregisterCase{"NoticePortMatchFromItsNoticeSocket", 'o', 'o', 'x', false, true},
        // Both entries match: only the one nearer the head goes.
        UnregisterCase{"TwoMatchesTheNewerGoes", 'n', 'n', 'o', true, false},
        // Both match, but the sender may end only the older one.
        UnregisterCase{"TwoMatchesOnlyTheSendersGoes", 'o', 'n', 'o', false, true},
        UnregisterCase{"MatchingNothingChangesNothing", 'o', 'x', 'x', true, true}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(Relay, InadmissibleControlMessagesChangeNothing) {
    RawUdp sink;
    Bytes reg = Control(kRegisterType, notice_, sink.port());
    Bytes nine(reg.begin(), reg.end() - 1);
    Bytes eleven = reg;
    eleven.push_back(0);
    Bytes wrong_type = reg;
    wrong_type[0] = kRelayedType;
    Tell({nine, eleven, wrong_type});
    ASSERT_TRUE(device_.SendTo(shared(), {1}));
    Datagram d;
    EXPECT_FALSE(NextData(sink, 200, &d));
}

TEST_F(Relay, LargestPayloadFillsTheBufferAndOneByteMoreIsDropped) {
    RawUdp sink;
    Tell({Control(kRegisterType, notice_, sink.port())});
    Bytes largest = Pattern(4084);
    ASSERT_TRUE(device_.SendTo(shared(), largest));
    Datagram d;
    ASSERT_TRUE(NextData(sink, 2000, &d));
    ASSERT_EQ(d.data.size(), 4096u);
    EXPECT_EQ(Bytes(d.data.begin() + 10, d.data.begin() + 12), (Bytes{0x0F, 0xF4}));
    EXPECT_EQ(Bytes(d.data.begin() + 12, d.data.end()), largest);

    // Too long and empty datagrams are not relayed: the marker sent after them is
    // the first thing that arrives.
    ASSERT_TRUE(device_.SendTo(shared(), Pattern(4085)));
    ASSERT_TRUE(device_.SendTo(shared(), {}));
    ASSERT_TRUE(device_.SendTo(shared(), {'m'}));
    ASSERT_TRUE(NextData(sink, 2000, &d));
    EXPECT_EQ(d.data.size(), 13u);
    EXPECT_EQ(d.data.back(), 'm');
}

}  // namespace
}  // namespace nvx::sptest
