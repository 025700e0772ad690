// Byte-exact checks of the probe requests and of reading an echo reply back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "probes/icmp_echo.h"
#include "probes/snmp_request.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(EchoRequest, FirstRequestOfAProcessWithTickZero) {
    uint8_t req[nvx::kEchoRequestSize];
    // Identifier and sequence are both 1, so the words add up to 0x0800 + 1 + 1 = 0x0802, whose
    // complement 0xF7FD is the checksum.
    nvx::BuildEchoRequest(req, 1, 0);
    EXPECT_EQ(Bytes(req, req + 12),
              (Bytes{0x08, 0x00, 0xF7, 0xFD, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}));
}

TEST(EchoRequest, IdentifierAndSequenceAreBigEndianAndTickInHostOrder) {
    uint8_t req[nvx::kEchoRequestSize];
    // Bytes with the top bit set, 0x80 and 0xFF, would show a sign extension while the tick is
    // stored or summed.
    const uint32_t tick = 0x80FF7F01;
    nvx::BuildEchoRequest(req, 0x1234, tick);
    EXPECT_EQ(Bytes(req + 4, req + 8), (Bytes{0x12, 0x34, 0x12, 0x34}));
    uint32_t stored;
    std::memcpy(&stored, req + 8, 4);
    EXPECT_EQ(stored, tick);
    // Summed with its own checksum in place, an intact message gives 0xFFFF, and the complement is
    // 0.
    EXPECT_EQ(nvx::IcmpChecksum(req, 12), 0);
}

struct ChecksumCase {
    const char* what;
    Bytes data;
    uint16_t expected;  // as read from memory in host order
};

// Loads two bytes as the machine would, so the expected sum holds for either byte order: 0x01,
// 0x02 is 0x0201 on a little-endian one.
uint16_t FromMemory(uint8_t b0, uint8_t b1) {
    const uint8_t raw[2] = {b0, b1};
    uint16_t v;
    std::memcpy(&v, raw, 2);
    return v;
}

TEST(IcmpChecksum, Table) {
    // The carry row adds 0xFFFF twice to 0x1FFFE; folding the 1 back gives 0xFFFF, so the result
    // is 0.
    const ChecksumCase cases[] = {
        {"empty", {}, 0xFFFF},
        // A lone high byte adds its value 0..255; a sign-extending sum would not.
        {"one byte 0xFF", {0xFF}, static_cast<uint16_t>(~0xFFu)},
        {"one byte 0x80", {0x80}, static_cast<uint16_t>(~0x80u)},
        // Odd count: the words, then the last byte's value.
        {"odd count",
         {0x01, 0x02, 0x90},
         static_cast<uint16_t>(~static_cast<uint32_t>(FromMemory(0x01, 0x02) + 0x90))},
        // Carries fold back in.
        {"carry", {0xFF, 0xFF, 0xFF, 0xFF}, 0x0000},
    };
    for (const auto& c : cases) {
        // Exactly sized heap copies so that an over-read by one byte is caught.
        const std::unique_ptr<uint8_t[]> buf(new uint8_t[c.data.size() ? c.data.size() : 1]);
        if (!c.data.empty()) std::memcpy(buf.get(), c.data.data(), c.data.size());
        EXPECT_EQ(nvx::IcmpChecksum(buf.get(), static_cast<uint16_t>(c.data.size())), c.expected)
            << c.what;
    }
}

// A reply datagram: optional IPv4 header of header_words * 4 bytes, then the message.
Bytes Reply(int header_words, const uint8_t request[12], uint32_t tick, size_t pad = 0) {
    Bytes d(static_cast<size_t>(header_words) * 4, 0);
    // Version 4 in the high half, the header length in words in the low: 5 words give 0x45.
    if (header_words) d[0] = static_cast<uint8_t>(0x40 | header_words);
    Bytes msg(request, request + 12);
    msg[0] = nvx::kIcmpEchoReply;
    // The checksum is computed with its own field at zero, so the copied request's sum must go
    // first.
    msg[2] = msg[3] = 0;
    std::memcpy(msg.data() + 8, &tick, 4);
    uint16_t sum = nvx::IcmpChecksum(msg.data(), 12);
    std::memcpy(msg.data() + 2, &sum, 2);
    d.insert(d.end(), msg.begin(), msg.end());
    d.insert(d.end(), pad, 0xAB);
    return d;
}

TEST(EchoReply, EchoedTickIsReadOnlyFromTheMatchingReply) {
    uint8_t req[12];
    nvx::BuildEchoRequest(req, 7, 1000);
    uint8_t other[12];
    nvx::BuildEchoRequest(other, 8, 1000);

    // The replies carry 4242 while the requests were built with 1000, so a tick taken from the
    // request would show. In the last row 0x4F claims 15 words, 60 bytes, of the 32 received.
    struct Case {
        const char* what;
        Bytes dgram;
        bool found;
    } cases[] = {
        {"20-byte header", Reply(5, req, 4242), true},
        {"24-byte header read from its first byte", Reply(6, req, 4242), true},
        {"bare message padded to 32 bytes", Reply(0, req, 4242, 20), true},
        {"bare 12-byte reply is too short", Reply(0, req, 4242), false},
        {"another probe's reply", Reply(5, other, 4242), false},
        {"header claims more than was received", Bytes(32, 0x4F), false},
    };
    for (auto& c : cases) {
        uint32_t tick = 0;
        Bytes exact(c.dgram);  // exact size: ASan sees any over-read
        EXPECT_EQ(nvx::ReadEchoedTick(exact.data(), exact.size(), req, &tick), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(tick, 4242u) << c.what;
        }
    }
    Bytes corrupt = Reply(5, req, 4242);
    // Offset 9 of the message lies in the tick, so identifier and sequence still match and only
    // the checksum gives the change away.
    corrupt[20 + 9] ^= 0x01;
    uint32_t tick = 0;
    EXPECT_FALSE(nvx::ReadEchoedTick(corrupt.data(), corrupt.size(), req, &tick));
}

TEST(SnmpRequest, EmptyCommunityGivesTheFixedMessage) {
    uint8_t out[nvx::kSnmpRequestMax];
    ASSERT_EQ(nvx::BuildSnmpGetNext("", out), 27);
    EXPECT_EQ(Bytes(out, out + 27), (Bytes{0x30, 0x19, 0x02, 0x01, 0x00, 0x04, 0x00, 0xA1, 0x12,
                                           0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00,
                                           0x30, 0x07, 0x30, 0x05, 0x06, 0x01, 0x01, 0x05, 0x00}));
}

TEST(SnmpRequest, CommunityLengthsUpToTheLimit) {
    for (size_t len : {size_t{6}, size_t{20}, size_t{101}}) {
        std::string community(len, 'c');
        // A first letter unlike the rest shows a copy that is shifted by one byte.
        community[0] = 'p';
        uint8_t out[nvx::kSnmpRequestMax];
        ASSERT_EQ(nvx::BuildSnmpGetNext(community.c_str(), out), static_cast<int>(len + 27));
        // The length byte leaves out itself and the byte before it: 6 characters make 33 bytes in
        // all and 31 here, with 0xA1 at offset 13 and the last byte at 32.
        EXPECT_EQ(out[1], len + 25);
        EXPECT_EQ(out[6], len);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 7), len), community);
        EXPECT_EQ(out[7 + len], 0xA1);
        EXPECT_EQ(out[len + 26], 0x00);
    }
}

TEST(SnmpRequest, RefusesWhatDoesNotFit) {
    uint8_t out[nvx::kSnmpRequestMax];
    // One character past the longest length accepted above; null is refused the same way, not
    // taken as empty.
    EXPECT_EQ(nvx::BuildSnmpGetNext(std::string(102, 'x').c_str(), out), -1);
    EXPECT_EQ(nvx::BuildSnmpGetNext(nullptr, out), -1);
}

}  // namespace
