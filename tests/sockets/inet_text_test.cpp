// Dotted address texts: every form the parser accepts and the ones it refuses, and
// the cut formatting of NVX_inet_ntoa.
#include <array>
#include <cstring>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "nvx.h"
#include "support/started_library.h"

namespace {

// Checks both directions between address texts and 32-bit addresses. The parser's cases run
// through one parameterized test that turns the result into host order before comparing; the
// formatter's tests fill a buffer with guard characters, format into part of it and check both the
// text and the bytes beyond. kNone, all bits set, is the parser's failure value and reads the same
// in either byte order, so accepted and refused texts can share the test.
constexpr uint32_t kNone = 0xFFFFFFFFu;

struct AddrCase {
    const char* text;
    uint32_t host_order;  // expected address, or kNone
};
// Null is one of the cases, and streaming a null char pointer is not allowed, hence the substitute
// text.
void PrintTo(const AddrCase& c, std::ostream* os) {
    *os << '"' << (c.text ? c.text : "(null)") << '"';
}

// The first base supplies the started library, which the parser needs because it is guarded; the
// second supplies the case.
class InetAddrTest : public nvx::test::StartedLibraryTest,
                     public ::testing::WithParamInterface<AddrCase> {};

TEST_P(InetAddrTest, ParsesToNetworkOrder) {
    const AddrCase& c = GetParam();
    EXPECT_EQ(NVX_ntohl(NVX_inet_addr(c.text)), c.host_order) << (c.text ? c.text : "(null)");
}

// Each part but the last fills one byte and the last fills what remains. In "10.1.258" the 258 is
// 0x0102 and takes the low 16 bits, giving 0x0A010102. A leading 0 means octal, so 0177 is 127 and
// 010 is 8; 0x or 0X means hexadecimal, and the bases may differ between parts.
INSTANTIATE_TEST_SUITE_P(
    Forms, InetAddrTest,
    ::testing::Values(AddrCase{"1.2.3.4", 0x01020304},          // four parts
                      AddrCase{"192.168.100.200", 0xC0A864C8},  // bytes above 127 keep their value
                      AddrCase{"0.0.0.0", 0},                   //
                      AddrCase{"255.255.255.255", kNone},   // valid, and equal to the failure value
                      AddrCase{"10.1.258", 0x0A010102},     // three parts: last fills 16 bits
                      AddrCase{"10.1.65535", 0x0A01FFFF},   //
                      AddrCase{"127.1", 0x7F000001},        // two parts: last fills 24 bits
                      AddrCase{"10.16777215", 0x0AFFFFFF},  //
                      AddrCase{"3232235777", 0xC0A80101},   // one part: the whole address
                      AddrCase{"0", 0},                     //
                      AddrCase{"0x7F000001", 0x7F000001},   // hexadecimal
                      AddrCase{"0x7f.0X0.0x00.0x1", 0x7F000001}, AddrCase{"0xffffffff", kNone},
                      AddrCase{"0177.0.0.01", 0x7F000001},                // octal
                      AddrCase{"010.010.010.010", 0x08080808},            //
                      AddrCase{"0000000000000000001.2.3.4", 0x01020304},  // long runs of zeros
                      AddrCase{"0x0000000000000000001", 1}));

// Several numbers lie just past the limit of their place: 256 for one byte, 65536 for 16 bits,
// 16777216 for 24 and 4294967296 for 32. The twenty nines exceed even 64 bits, so a parser that
// checks the range only after summing up could wrap and accept them.
INSTANTIATE_TEST_SUITE_P(Refused, InetAddrTest,
                         ::testing::Values(AddrCase{nullptr, kNone},        // null
                                           AddrCase{"", kNone},             // empty
                                           AddrCase{" ", kNone},            // blank
                                           AddrCase{"256.1.1.1", kNone},    // a byte above 255
                                           AddrCase{"1.2.3.256", kNone},    //
                                           AddrCase{"1.2.65536", kNone},    // last part too large
                                           AddrCase{"10.16777216", kNone},  //
                                           AddrCase{"4294967296", kNone},   // beyond 32 bits
                                           AddrCase{"99999999999999999999",
                                                    kNone},                 // no wrap-around
                                           AddrCase{"0x100000000", kNone},  //
                                           AddrCase{"08.1.1.1", kNone},     // not an octal digit
                                           AddrCase{"0x.1.1.1", kNone},     // prefix without digits
                                           AddrCase{"0xg", kNone},          //
                                           AddrCase{"1.2.3.4.5", kNone},    // five parts
                                           AddrCase{"1.2.3.", kNone},       // empty part
                                           AddrCase{".1.2.3", kNone},       //
                                           AddrCase{"1..2", kNone},         //
                                           AddrCase{" 1.2.3.4", kNone},  // text around the address
                                           AddrCase{"1.2.3.4 ", kNone},  //
                                           AddrCase{"1.2.3.4x", kNone},  //
                                           AddrCase{"+1.2.3.4", kNone},  // signs
                                           AddrCase{"-1", kNone},        //
                                           AddrCase{"printer1", kNone}));  // a host name

class InetNtoaTest : public nvx::test::StartedLibraryTest {
  protected:
    // A tilde, which never occurs in a dotted address and differs from the terminator, so an
    // overwritten position shows.
    static constexpr char kGuard = '\x7E';
    // Twice the 16 bytes that the longest address text needs, leaving room to see writes past the
    // size passed in.
    std::array<char, 32> buf_;
    void SetUp() override {
        // This override hides the base's SetUp, so the base's has to be called explicitly.
        StartedLibraryTest::SetUp();
        buf_.fill(kGuard);
    }
    uint32_t Addr(const char* text) { return NVX_inet_addr(text); }
    // Everything from this index to the end of the buffer must still hold the guard; 0 checks the
    // whole buffer.
    void ExpectGuardFrom(size_t from) {
        for (size_t i = from; i < buf_.size(); ++i) EXPECT_EQ(buf_[i], kGuard) << i;
    }
};

TEST_F(InetNtoaTest, FullBufferGetsTheWholeText) {
    // The text has 15 characters, so with its terminator it fills the 16 bytes exactly.
    EXPECT_EQ(NVX_inet_ntoa(Addr("192.168.100.200"), buf_.data(), 16), buf_.data());
    EXPECT_STREQ(buf_.data(), "192.168.100.200");
    ExpectGuardFrom(16);
}

TEST_F(InetNtoaTest, SmallBufferKeepsTheFirstCharacters) {
    EXPECT_EQ(NVX_inet_ntoa(Addr("192.168.100.200"), buf_.data(), 8), buf_.data());
    // Size 8 leaves room for 7 characters and the terminator: "192.168" stays and the following
    // dot is cut.
    EXPECT_STREQ(buf_.data(), "192.168");
    ExpectGuardFrom(8);
}

TEST_F(InetNtoaTest, SizeOneGivesTheEmptyText) {
    EXPECT_EQ(NVX_inet_ntoa(Addr("1.2.3.4"), buf_.data(), 1), buf_.data());
    // The only byte goes to the terminator, so the call succeeds with no character of the address.
    EXPECT_EQ(buf_[0], '\0');
    ExpectGuardFrom(1);
}

TEST_F(InetNtoaTest, SizeBelowOneOrNoBufferFails) {
    for (int size : {0, -1, -100}) {
        // The size is signed, so negative values must be refused as well and not be taken as huge
        // lengths.
        EXPECT_EQ(NVX_inet_ntoa(Addr("1.2.3.4"), buf_.data(), size), nullptr) << size;
    }
    ExpectGuardFrom(0);
    EXPECT_EQ(NVX_inet_ntoa(Addr("1.2.3.4"), nullptr, 16), nullptr);
}

TEST_F(InetNtoaTest, FormatsWhatTheParserReads) {
    for (const char* text : {"0.0.0.0", "255.255.255.255", "10.0.0.1", "127.0.0.1"}) {
        ASSERT_NE(NVX_inet_ntoa(Addr(text), buf_.data(), 16), nullptr);
        EXPECT_STREQ(buf_.data(), text);
    }
}

}  // namespace
