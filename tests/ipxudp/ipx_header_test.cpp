// The IPX header as the IPX-over-UDP layer writes and reads it, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ipxudp/ipx_address.h"
#include "ipxudp/ipx_header.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes the bytes in wire order: 4 of network, 6 of node, 2 of socket number. The list must hold
// twelve, because the copies read up to b[11] without checking its size.
nvx::IpxAddress Address(std::initializer_list<uint8_t> twelve) {
    Bytes b(twelve);
    nvx::IpxAddress a;
    std::memcpy(a.network, b.data(), 4);
    std::memcpy(a.node, b.data() + 4, 6);
    std::memcpy(a.socket, b.data() + 10, 2);
    return a;
}

// The two addresses differ in their network, node and socket bytes, so a writer or reader that
// swaps source and destination is caught. The length 0x0123 has two different bytes for the same
// reason: it shows the byte order.
nvx::IpxHeader SampleHeader() {
    nvx::IpxHeader h{};
    h.length = 0x0123;
    h.transport_control = 0x05;
    h.packet_type = 0x04;
    h.destination =
        Address({0x0A, 0x0B, 0x0C, 0x0D, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x01, 0x04, 0x56});
    h.source = Address({0x11, 0x22, 0x33, 0x44, 0x00, 0x00, 0xC0, 0xA8, 0x01, 0x02, 0x90, 0x0F});
    return h;
}

TEST(IpxHeader, WrittenByteForByte) {
    // Guard bytes on both sides: a write of 31 bytes, or one before the start, shows.
    Bytes out(32, 0xEE);
    // The header fills out[1] to out[30]. SampleHeader sets no checksum, so the FF FF expected in
    // front has to come from the writer.
    nvx::WriteIpxHeader(out.data() + 1, SampleHeader());
    EXPECT_EQ(out,
              (Bytes{0xEE, 0xFF, 0xFF, 0x01, 0x23, 0x05, 0x04,  // checksum, length, tc, type
                     0x0A, 0x0B, 0x0C, 0x0D, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x01, 0x04, 0x56, 0x11,
                     0x22, 0x33, 0x44, 0x00, 0x00, 0xC0, 0xA8, 0x01, 0x02, 0x90, 0x0F, 0xEE}));
}

// A datagram of `total` bytes whose header claims `claimed` bytes.
Bytes Framed(size_t total, uint16_t claimed) {
    nvx::IpxHeader h = SampleHeader();
    h.length = claimed;
    // The writer puts down a full header, so the buffer never starts smaller than one. Framed(29,
    // 29) writes 30 bytes and the resize then drops the last; Framed(40, 40) keeps the header and
    // 10 payload bytes of 0x80.
    Bytes d(total < nvx::kIpxHeaderSize ? nvx::kIpxHeaderSize : total, 0x80);
    nvx::WriteIpxHeader(d.data(), h);
    d.resize(total);
    return d;
}

// An uncut datagram is framed only if the claimed length equals its size. One that was cut must
// claim more than the bytes at hand: 900 against 40 passes, while 40 against 40 contradicts the
// cut and is refused.
TEST(IpxHeader, ReadOnlyWhenTheDatagramIsOne) {
    struct Case {
        const char* what;
        Bytes dgram;
        bool cut;  // the datagram was longer than what was received
        bool framed;
    } cases[] = {
        {"header and payload as claimed", Framed(40, 40), false, true},
        {"header alone", Framed(30, 30), false, true},
        {"shorter than a header", Framed(29, 29), false, false},
        {"claims more than arrived", Framed(40, 41), false, false},
        {"claims less than arrived", Framed(40, 39), false, false},
        {"cut short: claims more than the buffer held", Framed(40, 900), true, true},
        {"cut short, yet claims no more than the buffer", Framed(40, 40), true, false},
    };
    for (const auto& c : cases) {
        nvx::IpxHeader h{};
        EXPECT_EQ(nvx::ReadIpxHeader(c.dgram.data(), c.dgram.size(), c.cut, &h), c.framed)
            << c.what;
    }
    // Only the second checksum byte is changed and the length still agrees, so a reader that
    // looked at the first byte alone would wrongly accept this.
    Bytes bad_checksum = Framed(40, 40);
    bad_checksum[1] = 0xFE;
    nvx::IpxHeader h{};
    EXPECT_FALSE(nvx::ReadIpxHeader(bad_checksum.data(), bad_checksum.size(), false, &h));
}

TEST(IpxHeader, ReadGivesEveryField) {
    // 0x30 is 48 bytes, a header and 18 of payload. The length has to match the real size or the
    // read would refuse the datagram, which is why it is not the sample's 0x0123.
    const Bytes d = Framed(0x30, 0x30);
    nvx::IpxHeader h{};
    ASSERT_TRUE(nvx::ReadIpxHeader(d.data(), d.size(), false, &h));
    const nvx::IpxHeader want = SampleHeader();
    EXPECT_EQ(h.length, 0x30);
    EXPECT_EQ(h.transport_control, want.transport_control);
    EXPECT_EQ(h.packet_type, want.packet_type);
    EXPECT_EQ(std::memcmp(&h.destination, &want.destination, sizeof h.destination), 0);
    EXPECT_EQ(std::memcmp(&h.source, &want.source, sizeof h.source), 0);
}

TEST(IpxNode, OnlyNodesWithAnIpv4CounterpartMap) {
    struct Case {
        const char* what;
        uint8_t node[6];
        bool maps;
        uint8_t ipv4[4];
    } cases[] = {
        {"00 00 + IPv4", {0x00, 0x00, 0x7F, 0x00, 0x00, 0x01}, true, {127, 0, 0, 1}},
        {"broadcast node", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true, {255, 255, 255, 255}},
        {"a real card's node", {0x00, 0xA0, 0xC9, 0x12, 0x34, 0x56}, false, {}},
        {"first byte set", {0x01, 0x00, 0x7F, 0x00, 0x00, 0x01}, false, {}},
        {"almost broadcast", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, false, {}},
    };
    for (const auto& c : cases) {
        // Starts from a pattern that none of the expected addresses has, so a call that reports
        // success without storing an address fails the comparison. The comparison is by bytes,
        // which makes the result network order on every host.
        uint32_t addr = 0xA5A5A5A5;
        ASSERT_EQ(nvx::ipx::NodeToIpv4(c.node, &addr), c.maps) << c.what;
        if (c.maps) {
            EXPECT_EQ(std::memcmp(&addr, c.ipv4, 4), 0) << c.what;
        }
    }
}

}  // namespace
