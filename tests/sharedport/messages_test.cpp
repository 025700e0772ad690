// Byte-exact layouts of the shared-port datagrams and the rules that admit them.
#include "sharedport/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "wire_bytes.h"

namespace nvx {
namespace {

using sptest::NetAddr;
using sptest::NetPort;

using Bytes = std::vector<uint8_t>;

// Output lands between guard bytes, so that writing one byte too many fails.
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardLen = 8;

template <typename Writer>
Bytes WriteGuarded(size_t size, Writer write) {
    Bytes buf(size + 2 * kGuardLen, kGuard);
    write(buf.data() + kGuardLen);
    for (size_t i = 0; i < kGuardLen; ++i) {
        EXPECT_EQ(buf[i], kGuard) << "written before the buffer at " << i;
        EXPECT_EQ(buf[kGuardLen + size + i], kGuard) << "written past the buffer at " << i;
    }
    return Bytes(buf.begin() + kGuardLen, buf.begin() + kGuardLen + size);
}

struct ControlCase {
    const char* name;
    ControlMessage msg;
    Bytes wire;
};

class ControlLayout : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlLayout, BuildsTheExactBytes) {
    const ControlCase& c = GetParam();
    Bytes got =
        WriteGuarded(kControlMessageSize, [&](uint8_t* out) { WriteControlMessage(out, c.msg); });
    EXPECT_EQ(got, c.wire);
}

TEST_P(ControlLayout, ReadsBackWhatWasBuilt) {
    const ControlCase& c = GetParam();
    Bytes exact = c.wire;  // exact size: an over-read shows under AddressSanitizer
    ControlMessage read;
    ASSERT_TRUE(ReadControlMessage(exact.data(), static_cast<int>(exact.size()),
                                   NetAddr(127, 0, 0, 1), &read));
    EXPECT_EQ(read.type, c.msg.type);
    EXPECT_EQ(read.address, c.msg.address);
    EXPECT_EQ(read.notice_port, c.msg.notice_port);
    EXPECT_EQ(read.data_port, c.msg.data_port);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ControlLayout,
    ::testing::Values(
        ControlCase{"RegisterNotice50000Data50001",
                    {kRegisterType, NetAddr(127, 0, 0, 1), NetPort(50000), NetPort(50001)},
                    {0x02, 0x7F, 0x00, 0x00, 0x01, 0x00, 0xC3, 0x50, 0xC3, 0x51}},
        ControlCase{"UnregisterNotice50000Data50001",
                    {kUnregisterType, NetAddr(127, 0, 0, 1), NetPort(50000), NetPort(50001)},
                    {0x03, 0x7F, 0x00, 0x00, 0x01, 0x00, 0xC3, 0x50, 0xC3, 0x51}},
        // High ports and an address with every byte distinct catch swapped fields.
        ControlCase{"HighPortsOtherLoopback",
                    {kRegisterType, NetAddr(127, 201, 2, 3), NetPort(65535), NetPort(1)},
                    {0x02, 0x7F, 0xC9, 0x02, 0x03, 0x00, 0xFF, 0xFF, 0x00, 0x01}}),
    [](const auto& tp) { return std::string(tp.param.name); });

struct AdmitCase {
    const char* name;
    Bytes wire;
    uint32_t source;
    bool admitted;
};

class ControlAdmission : public ::testing::TestWithParam<AdmitCase> {};

TEST_P(ControlAdmission, AdmitsOnlyWellFormedLoopbackMessages) {
    const AdmitCase& c = GetParam();
    Bytes exact = c.wire;
    ControlMessage read;
    read.type = 0xEE;
    bool admitted =
        ReadControlMessage(exact.data(), static_cast<int>(exact.size()), c.source, &read);
    EXPECT_EQ(admitted, c.admitted);
    if (!admitted) {
        EXPECT_EQ(read.type, 0xEE) << "a refused message must leave *out alone";
    }
}

const Bytes kRegister = {0x02, 0x7F, 0x00, 0x00, 0x01, 0x00, 0xC3, 0x50, 0xC3, 0x51};

Bytes WithByte(Bytes b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ControlAdmission,
    ::testing::Values(
        AdmitCase{"Register", kRegister, NetAddr(127, 0, 0, 1), true},
        AdmitCase{"Unregister", WithByte(kRegister, 0, 3), NetAddr(127, 0, 0, 1), true},
        AdmitCase{"AnyLoopbackSender", kRegister, NetAddr(127, 255, 255, 254), true},
        AdmitCase{"NineBytes", Bytes(kRegister.begin(), kRegister.end() - 1), NetAddr(127, 0, 0, 1),
                  false},
        AdmitCase{"ElevenBytes",
                  [] {
                      Bytes b = kRegister;
                      b.push_back(0);
                      return b;
                  }(),
                  NetAddr(127, 0, 0, 1), false},
        AdmitCase{"TypeOwnerGone", WithByte(kRegister, 0, 1), NetAddr(127, 0, 0, 1), false},
        AdmitCase{"TypeRelayed", WithByte(kRegister, 0, 4), NetAddr(127, 0, 0, 1), false},
        AdmitCase{"TypeWakeUp", WithByte(kRegister, 0, 0x78), NetAddr(127, 0, 0, 1), false},
        AdmitCase{"SenderOffHost", kRegister, NetAddr(192, 168, 1, 20), false},
        AdmitCase{"SenderJustAboveLoopback", kRegister, NetAddr(128, 0, 0, 1), false},
        AdmitCase{"SenderJustBelowLoopback", kRegister, NetAddr(126, 255, 255, 255), false},
        // A binder always names 127.0.0.1; any other address would make the owner
        // relay the shared port's traffic to another host.
        AdmitCase{"AddressFieldOffHost", WithByte(kRegister, 1, 10), NetAddr(127, 0, 0, 1), false},
        AdmitCase{"AddressFieldOtherLoopback", WithByte(kRegister, 4, 9), NetAddr(127, 0, 0, 1),
                  true}),
    [](const auto& tp) { return std::string(tp.param.name); });

struct NoticeCase {
    const char* name;
    Bytes wire;
    uint32_t source;
    bool is_notice;
};

class NoticeAdmission : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(NoticeAdmission, OnlyTheSingleByteOneFromLoopback) {
    const NoticeCase& c = GetParam();
    Bytes exact = c.wire;
    EXPECT_EQ(IsOwnerGoneNotice(exact.data(), static_cast<int>(exact.size()), c.source),
              c.is_notice);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, NoticeAdmission,
    ::testing::Values(NoticeCase{"OwnerGone", {0x01}, NetAddr(127, 0, 0, 1), true},
                      NoticeCase{"WakeUp", {0x78}, NetAddr(127, 0, 0, 1), false},
                      NoticeCase{"TwoBytes", {0x01, 0x00}, NetAddr(127, 0, 0, 1), false},
                      NoticeCase{"OffHost", {0x01}, NetAddr(10, 0, 0, 1), false},
                      NoticeCase{"RegisterType", {0x02}, NetAddr(127, 0, 0, 1), false}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(RelayLayout, FiveBytesFrom192_168_1_20Port161AreSeventeenBytes) {
    const Bytes payload = {0x30, 0x81, 0xFF, 0x00, 0x7F};
    const SockAddr16 sender = SockAddr16::Ipv4(NetAddr(192, 168, 1, 20), NetPort(161));
    Bytes got = WriteGuarded(17, [&](uint8_t* out) {
        WriteRelayHeader(out, sender, 5);
        std::memcpy(out + kRelayHeaderSize, payload.data(), payload.size());
    });
    const Bytes want = {0x04, 0x00, 0x00, 0x00, 0xC0, 0xA8, 0x01, 0x14, 0x00,
                        0xA1, 0x00, 0x05, 0x30, 0x81, 0xFF, 0x00, 0x7F};
    EXPECT_EQ(got, want);
}

TEST(RelayLayout, LargestPayloadLengthIsBigEndian) {
    const SockAddr16 sender = SockAddr16::Ipv4(NetAddr(10, 20, 30, 40), NetPort(0xBEEF));
    Bytes got = WriteGuarded(
        kRelayHeaderSize, [&](uint8_t* out) { WriteRelayHeader(out, sender, kMaxRelayPayload); });
    const Bytes want = {0x04, 0x00, 0x00, 0x00, 0x0A, 0x14, 0x1E, 0x28, 0xBE, 0xEF, 0x0F, 0xF4};
    EXPECT_EQ(got, want);
}

struct RelayCase {
    const char* name;
    Bytes wire;
    uint32_t source;
    bool relayed;
    uint32_t sender_addr;
    uint16_t sender_port;
    uint16_t payload_len;
};

Bytes Relayed(uint16_t length_field, size_t payload_size, uint8_t type = 0x04) {
    Bytes b = sptest::RelayHeaderBytes(length_field, type);
    for (size_t i = 0; i < payload_size; ++i) b.push_back(static_cast<uint8_t>(0x80 + i));
    return b;
}

class RelayRecognition : public ::testing::TestWithParam<RelayCase> {};

TEST_P(RelayRecognition, TellsRelayedFromDirect) {
    const RelayCase& c = GetParam();
    Bytes exact = c.wire;
    const int len = static_cast<int>(exact.size());
    const bool relayed = IsRelayed(exact.data(), len, c.source);
    ASSERT_EQ(relayed, c.relayed);
    if (!relayed) return;
    EXPECT_EQ(RelaySender(exact.data()).addr_net(), c.sender_addr);
    EXPECT_EQ(RelaySender(exact.data()).port_net(), c.sender_port);
    // Taking the header off keeps the receive's family and moves the payload up.
    SockAddr16 from = SockAddr16::Ipv4(c.source, NetPort(4000));
    const Bytes payload(exact.begin() + kRelayHeaderSize, exact.end());
    EXPECT_EQ(TakeRelayHeader(exact.data(), len, &from), c.payload_len);
    EXPECT_EQ(from.family(), kFamilyIpv4);
    EXPECT_EQ(from.addr_net(), c.sender_addr);
    EXPECT_EQ(from.port_net(), c.sender_port);
    EXPECT_EQ(Bytes(exact.begin(), exact.begin() + c.payload_len), payload);
}

const uint32_t kLo = NetAddr(127, 0, 0, 1);
const uint32_t kDevice = NetAddr(192, 168, 1, 20);

INSTANTIATE_TEST_SUITE_P(
    Messages, RelayRecognition,
    ::testing::Values(
        RelayCase{"FivePayloadBytes", Relayed(5, 5), kLo, true, kDevice, NetPort(161), 5},
        RelayCase{"EmptyPayload", Relayed(0, 0), kLo, true, kDevice, NetPort(161), 0},
        RelayCase{"ElevenBytesTypeFour",
                  [] {
                      Bytes b = Relayed(0, 0);
                      b.pop_back();
                      return b;
                  }(),
                  kLo, false, 0, 0, 0},
        RelayCase{"LengthFieldOneShort", Relayed(4, 5), kLo, false, 0, 0, 0},
        RelayCase{"LengthFieldOneLong", Relayed(6, 5), kLo, false, 0, 0, 0},
        // 0x0100 read little-endian would be 1: both bytes of the field count.
        RelayCase{"LengthFieldHighByte", Relayed(0x0100, 256), kLo, true, kDevice, NetPort(161),
                  256},
        RelayCase{"LengthFieldBytesSwapped", Relayed(0x0001, 256), kLo, false, 0, 0, 0},
        RelayCase{"WrongType", Relayed(5, 5, 0x05), kLo, false, 0, 0, 0},
        RelayCase{"SourceOffHost", Relayed(5, 5), NetAddr(10, 9, 8, 7), false, 0, 0, 0},
        RelayCase{"SourceEndOfLoopbackNet", Relayed(5, 5), NetAddr(127, 255, 255, 255), true,
                  kDevice, NetPort(161), 5}),
    [](const auto& tp) { return std::string(tp.param.name); });

struct PortCase {
    uint16_t shared;
    uint16_t control;
};

class ControlPort : public ::testing::TestWithParam<PortCase> {};

TEST_P(ControlPort, IsSharedPlusTenThousandModulo65536) {
    EXPECT_EQ(ControlPortFor(GetParam().shared), GetParam().control);
}

INSTANTIATE_TEST_SUITE_P(Messages, ControlPort,
                         ::testing::Values(PortCase{162, 10162}, PortCase{60000, 4464},
                                           PortCase{55535, 65535}, PortCase{55536, 0},
                                           PortCase{65535, 9999}));

}  // namespace
}  // namespace nvx
