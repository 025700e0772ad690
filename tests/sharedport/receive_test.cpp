// Receiving on a binding: relayed datagrams lose their header and report their true
// sender; everything else arrives as sent.

#include <cstring>

#include "binder.h"
#include "frame/sockaddr16.h"
#include "wire_bytes.h"

namespace nvx::sptest {
namespace {

constexpr uint32_t kLo = 0x7F000001u;
const Endpoint kDevice{0xC0A80114u, 161};  // 192.168.1.20:161, only ever written in bytes

// A relay from kDevice with the given length field.
Bytes Header(uint16_t length_field) {
    return RelayHeaderBytes(length_field);
}

Bytes Prefix(Bytes b, size_t n) {
    b.resize(n);
    return b;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes kFive = {0x30, 0x81, 0xFF, 0x00, 0x7F};

struct RecvCase {
    const char* name;
    Bytes sent;            // sent straight to the binder's data socket from 127.0.0.1
    int len;               // the length passed to the receive
    int rc;                // its result
    Bytes payload;         // what lands in the buffer
    bool from_header;      // the sender comes from the header, else it is the raw peer
    bool dropped = false;  // too long for the length: dropped, the marker behind it read
};

class Receiving : public FreePortTest {
  protected:
    void SetUp() override {
        FreePortTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        binder_ = std::make_unique<Binder>(port_);
        ASSERT_EQ(binder_->rc(), 0);
    }
    void TearDown() override {
        binder_.reset();
        FreePortTest::TearDown();
    }
    Endpoint data() const { return {kLo, binder_->data_port()}; }
    // Something that is surely no relay, to show what the receive left in the queue.
    Bytes Marker() const { return {'e', 'n', 'd'}; }
    void ExpectNext(const Bytes& want) {
        Datagram d;
        ASSERT_TRUE(binder_->RecvData(2000, &d));
        EXPECT_EQ(d.data, want);
    }

    std::unique_ptr<Binder> binder_;
    RawUdp peer_;
};

class Receive : public Receiving, public ::testing::WithParamInterface<RecvCase> {};

TEST_P(Receive, DeliversPayloadAndSender) {
    const RecvCase& c = GetParam();
    ASSERT_TRUE(peer_.SendTo(data(), c.sent));
    ASSERT_TRUE(peer_.SendTo(data(), Marker()));
    Datagram d;
    ASSERT_TRUE(WaitReadable(binder_->socket(), 2000));
    // Guard bytes past the length show any write beyond it.
    std::vector<uint8_t> buf(static_cast<size_t>(c.len) + 64, 0xA5);
    SockAddr16 from;
    int from_len = sizeof from.bytes;
    int rc = NVX_RecvFromSharedPort(binder_->handle(), buf.data(), c.len, 0, from.sa(), &from_len);
    ASSERT_EQ(rc, c.rc);
    size_t written = rc > 0 ? static_cast<size_t>(rc) : 0;
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + written), c.payload);
    for (size_t i = std::min<size_t>(buf.size() - 64, 4096); i < buf.size(); ++i) {
        ASSERT_EQ(buf[i], 0xA5) << "written past the usable length at " << i;
    }
    if (rc >= 0) {
        Endpoint sender{NVX_ntohl(from.addr_net()), NVX_ntohs(from.port_net())};
        EXPECT_EQ(sender, c.from_header ? kDevice : peer_.local());
        EXPECT_EQ(from_len, 16);
        EXPECT_EQ(from.family(), 2) << "AF_INET";
    }
    if (!c.dropped) ExpectNext(Marker());  // the datagram was consumed
}

INSTANTIATE_TEST_SUITE_P(
    SharedPort, Receive,
    ::testing::Values(
        RecvCase{"RelayedFiveBytes", Concat(Header(5), kFive), 100, 5, kFive, true},
        // A datagram too long for the length is dropped and the receive goes on to the
        // next one: the marker.
        RecvCase{"RelayedLengthSixteenIsTooShort",
                 Concat(Header(5), kFive),
                 16,
                 3,
                 {'e', 'n', 'd'},
                 false,
                 true},
        RecvCase{"RelayedLengthSeventeenFits", Concat(Header(5), kFive), 17, 5, kFive, true},
        RecvCase{"RelayedEmptyPayload", Header(0), 100, 0, {}, true},
        RecvCase{"DirectThirtyBytes", Bytes(30, 0x99), 100, 30, Bytes(30, 0x99), false},
        RecvCase{"DirectEmpty", {}, 100, 0, {}, false},
        RecvCase{"ElevenBytesOfTypeFourAreDirect", Prefix(Header(0), 11), 100, 11,
                 Prefix(Header(0), 11), false},
        RecvCase{"WrongLengthFieldIsDirect", Concat(Header(6), kFive), 100, 17,
                 Concat(Header(6), kFive), false},
        // Larger lengths are used as 4096: a 4097-byte datagram does not fit.
        RecvCase{"LengthTenThousandCapsAt4096", Bytes(4096, 0x5A), 10000, 4096, Bytes(4096, 0x5A),
                 false},
        RecvCase{"LengthTenThousandRefusesMoreThan4096",
                 Bytes(4097, 0x5A),
                 10000,
                 3,
                 {'e', 'n', 'd'},
                 false,
                 true},
        RecvCase{"DirectOf65507BytesIsDropped",
                 Bytes(65507, 0x5A),
                 4096,
                 3,
                 {'e', 'n', 'd'},
                 false,
                 true}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_P(Receive, WithoutSenderGivesTheSameData) {
    const RecvCase& c = GetParam();
    ASSERT_TRUE(peer_.SendTo(data(), c.sent));
    ASSERT_TRUE(peer_.SendTo(data(), Marker()));
    ASSERT_TRUE(WaitReadable(binder_->socket(), 2000));
    std::vector<uint8_t> buf(static_cast<size_t>(c.len), 0);
    int rc = NVX_RecvSharedPort(binder_->handle(), buf.data(), c.len, 0);
    ASSERT_EQ(rc, c.rc);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + (rc > 0 ? rc : 0)), c.payload);
    if (!c.dropped) ExpectNext(Marker());
}

TEST_F(Receiving, BadArgumentsFailBeforeAnythingIsReceived) {
    ASSERT_TRUE(peer_.SendTo(data(), Concat(Header(5), kFive)));
    ASSERT_TRUE(WaitReadable(binder_->socket(), 2000));
    char buf[100];
    SockAddr16 from;
    int short_len = 15;
    auto* sa = from.sa();
    EXPECT_EQ(NVX_RecvFromSharedPort(nullptr, buf, 100, 0, nullptr, nullptr), -1);
    EXPECT_EQ(NVX_RecvFromSharedPort(binder_->handle(), nullptr, 100, 0, nullptr, nullptr), -1);
    EXPECT_EQ(NVX_RecvFromSharedPort(binder_->handle(), buf, -1, 0, nullptr, nullptr), -1);
    EXPECT_EQ(NVX_RecvFromSharedPort(binder_->handle(), buf, 100, 0, sa, &short_len), -1);
    EXPECT_EQ(short_len, 15);
    EXPECT_EQ(NVX_RecvFromSharedPort(binder_->handle(), buf, 100, 0, sa, nullptr), -1);
    EXPECT_EQ(NVX_RecvSharedPort(nullptr, buf, 100, 0), -1);
    EXPECT_EQ(NVX_RecvSharedPort(binder_->handle(), nullptr, 100, 0), -1);
    EXPECT_EQ(from.port_net(), 0) << "no sender written";
    ExpectNext(kFive);  // still waiting, untouched
}

}  // namespace
}  // namespace nvx::sptest
