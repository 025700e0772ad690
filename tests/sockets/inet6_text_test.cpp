// IPv6 texts as the library reads and writes them: every good text to its bytes and
// back to its RFC 5952 form, and the bad ones refused whole.
#include "sockets/inet6_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

namespace {

using nvx::NetAddress;

struct GoodCase {
    const char* text;
    const char* hex;  // the 16 bytes, 32 hex digits
    uint32_t scope;
    const char* canonical;
};
void PrintTo(const GoodCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

std::string Hex(const uint8_t* b, size_t n) {
    std::string s;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", unsigned{b[i]});
        s += two;
    }
    return s;
}

std::string Format(const NetAddress& a) {
    char buf[nvx::kNetAddressTextSize];
    const size_t n = nvx::FormatNetAddress(a, buf, sizeof buf);
    EXPECT_EQ(n, std::strlen(buf));
    return buf;
}

class Inet6GoodTest : public ::testing::TestWithParam<GoodCase> {};

TEST_P(Inet6GoodTest, ReadsToItsBytesAndWritesItsCanonicalText) {
    const GoodCase& c = GetParam();
    NetAddress a;
    ASSERT_TRUE(nvx::ParseIpLiteral(c.text, &a));
    ASSERT_TRUE(a.is_ipv6());
    EXPECT_EQ(Hex(a.bytes, 16), c.hex);
    EXPECT_EQ(a.scope_id, c.scope);
    EXPECT_EQ(Format(a), c.canonical);
    // The canonical text reads back to the same address.
    NetAddress again;
    ASSERT_TRUE(nvx::ParseIpLiteral(c.canonical, &again));
    EXPECT_TRUE(again.SameHost(a));
}

INSTANTIATE_TEST_SUITE_P(
    Rfc4291Forms, Inet6GoodTest,
    ::testing::Values(
        GoodCase{"::", "00000000000000000000000000000000", 0, "::"},
        GoodCase{"::1", "00000000000000000000000000000001", 0, "::1"},
        GoodCase{"2001:DB8::1", "20010db8000000000000000000000001", 0, "2001:db8::1"},
        GoodCase{"2001:0db8:0000:0000:0000:0000:0000:0001", "20010db8000000000000000000000001", 0,
                 "2001:db8::1"},
        // Of two equal runs of zeros the first is compressed; a single zero never is.
        GoodCase{"2001:db8:0:0:1:0:0:1", "20010db8000000000001000000000001", 0,
                 "2001:db8::1:0:0:1"},
        GoodCase{"2001:db8:0:1:0:0:0:1", "20010db8000000010000000000000001", 0, "2001:db8:0:1::1"},
        GoodCase{"2001:db8:0:1:1:1:1:1", "20010db8000000010001000100010001", 0,
                 "2001:db8:0:1:1:1:1:1"},
        GoodCase{"1:2:3:4:5:6:7::", "00010002000300040005000600070000", 0, "1:2:3:4:5:6:7:0"},
        GoodCase{"1::", "00010000000000000000000000000000", 0, "1::"},
        // Embedded IPv4: an IPv4-mapped address keeps its dotted tail, others do not.
        GoodCase{"::ffff:192.0.2.1", "00000000000000000000ffffc0000201", 0, "::ffff:192.0.2.1"},
        GoodCase{"::FFFF:c000:0201", "00000000000000000000ffffc0000201", 0, "::ffff:192.0.2.1"},
        GoodCase{"64:ff9b::192.0.2.33", "0064ff9b0000000000000000c0000221", 0, "64:ff9b::c000:221"},
        GoodCase{"1:2:3:4:5:6:1.2.3.4", "00010002000300040005000601020304", 0,
                 "1:2:3:4:5:6:102:304"},
        // A numeric zone no interface has is written back as its number.
        GoodCase{"fe80::1%4000000001", "fe800000000000000000000000000001", 4000000001u,
                 "fe80::1%4000000001"},
        GoodCase{"[2001:db8::a]", "20010db800000000000000000000000a", 0, "2001:db8::a"},
        GoodCase{"[fe80::AB%4000000002]", "fe8000000000000000000000000000ab", 4000000002u,
                 "fe80::ab%4000000002"}));

class Inet6BadTest : public ::testing::TestWithParam<const char*> {};

TEST_P(Inet6BadTest, IsNoAddress) {
    NetAddress a;
    a.port_net = 77;
    EXPECT_FALSE(nvx::ParseIpLiteral(GetParam(), &a));
    EXPECT_EQ(a.port_net, 77) << "a refused text must leave the address alone";
    uint8_t bytes[16];
    uint32_t scope = 0;
    const char* text = GetParam();
    EXPECT_FALSE(nvx::ParseInet6(text, std::strlen(text), bytes, &scope));
}

INSTANTIATE_TEST_SUITE_P(
    Refused, Inet6BadTest,
    ::testing::Values("1:2:3:4:5:6:7:8:9",               // nine groups
                      "1:2:3:4:5:6:7",                   // seven groups without "::"
                      "1::2::3",                         // two "::"
                      "1:2:3:4:5:6:7:8::",               // "::" standing for nothing
                      "::1:2:3:4:5:6:7:8",               //
                      "2001:db8::12345",                 // a group of five hex digits
                      "2001:db8::g",                     // no hex digit
                      "fe80::1%",                        // empty zone
                      "fe80::1%0",                       // zone 0 is no interface
                      "fe80::1%4294967296",              // beyond 32 bits
                      "fe80::1%no-such-interface",       // bad zone: longer than a name
                      "fe80::1%nvxnosuch0",              // bad zone: no such interface
                      "fe80::1%eth 0",                   // bad zone: a blank
                      "::ffff:192.0.2.256",              // embedded IPv4 with a bad octet
                      "::ffff:192.0.2",                  // three parts
                      "::ffff:192.0.2.01",               // a leading zero
                      "::1.2.3.4:5",                     // dotted part not last
                      "1:2:3:4:5:6:7:1.2.3.4",           // dotted part past 128 bits
                      "[::1",                            // bracket unclosed
                      "::1]",                            //
                      "[]",                              //
                      "00:11:22:33:44:55",               // a MAC address
                      ":1::2", "1::2:", ":::", "1:::2",  // lone colons
                      "", " ::1", "::1 "));

TEST(IpLiteralTest, DottedIpv4IsReadStrictlyAndWrittenBack) {
    NetAddress a;
    ASSERT_TRUE(nvx::ParseIpLiteral("192.0.2.7", &a));
    EXPECT_TRUE(a.is_ipv4());
    EXPECT_EQ(Hex(a.bytes, 4), "c0000207");
    EXPECT_EQ(Format(a), "192.0.2.7");
    for (const char* bad : {"192.0.2", "192.0.2.256", "0x7f.0.0.1", "printer", "1.2.3.4."}) {
        EXPECT_FALSE(nvx::ParseIpLiteral(bad, &a)) << bad;
    }
    EXPECT_FALSE(nvx::ParseIpLiteral(nullptr, &a));
}

TEST(IpLiteralTest, FormatCutsToTheBufferAndReportsTheWholeLength) {
    NetAddress a;
    ASSERT_TRUE(nvx::ParseIpLiteral("2001:db8::1", &a));
    char small[6];
    EXPECT_EQ(nvx::FormatNetAddress(a, small, sizeof small), 11u);
    EXPECT_STREQ(small, "2001:");
    EXPECT_EQ(Format(NetAddress{}), "");
}

}  // namespace
