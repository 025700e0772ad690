// Address texts: their kind, and the socket address filled from them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "addressing/fill_addr.h"
#include "addressing/host_cache.h"
#include "fake_name_service.h"
#include "nvx.h"

namespace {

using nvx_test::Addr;
using nvx_test::FakeNameService;

struct TokenCase {
    const char* text;
    int token;
};

class TokenTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenTest, Classifies) {
    // No start-up: the classification needs none.
    EXPECT_EQ(NVX_GetTokenType(GetParam().text), GetParam().token) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TokenTest,
    ::testing::Values(TokenCase{"10.1.2.3", NVX_TOKEN_IP},
                      TokenCase{"10.1.2", NVX_TOKEN_NONE},             // two dots
                      TokenCase{"10.1.2.3.", NVX_TOKEN_NONE},          // four dots
                      TokenCase{"999.1.1.1", NVX_TOKEN_IP},            // no range test
                      TokenCase{"1...2", NVX_TOKEN_IP},                // no group test
                      TokenCase{"1:2.3.4", NVX_TOKEN_NONE},            // a colon is no dot
                      TokenCase{"1a.2.3.4", NVX_TOKEN_NONE},           // hex is not decimal
                      TokenCase{"00A0C9123456", NVX_TOKEN_MAC},        //
                      TokenCase{"deadbeefcafe", NVX_TOKEN_MAC},        // reads like a name
                      TokenCase{"123456789012", NVX_TOKEN_MAC},        // 12-digit number
                      TokenCase{"00A0C912345", NVX_TOKEN_NONE},        // 11 digits
                      TokenCase{"00A0C9123456A", NVX_TOKEN_NONE},      // 13 digits
                      TokenCase{"00-A0-C9-12-34-56", NVX_TOKEN_NONE},  //
                      TokenCase{"0000000A.00A0C9123456", NVX_TOKEN_IPX},
                      TokenCase{"0000000a:00a0c9123456", NVX_TOKEN_IPX},
                      TokenCase{"0000000A.00A0C91234567", NVX_TOKEN_NONE},  // 13-digit node
                      TokenCase{"0000000A00.A0C9123456", NVX_TOKEN_NONE},   // separator moved
                      TokenCase{"0000000A.00A0C91234.6", NVX_TOKEN_NONE},   // two separators
                      TokenCase{"G000000A.00A0C9123456", NVX_TOKEN_NAME},   // not hex
                      TokenCase{"printer7", NVX_TOKEN_NAME}, TokenCase{"Z", NVX_TOKEN_NAME},
                      TokenCase{"7printer", NVX_TOKEN_NONE}, TokenCase{"-printer", NVX_TOKEN_NONE},
                      TokenCase{"", NVX_TOKEN_NONE}, TokenCase{nullptr, NVX_TOKEN_NONE},
                      // Bytes above 127 are no digits, whatever the signedness of char.
                      TokenCase{"1\xB2.1.1.1", NVX_TOKEN_NONE},
                      TokenCase{"00A0C912345\xB6", NVX_TOKEN_NONE},
                      TokenCase{"\xC3\xA9tage", NVX_TOKEN_NONE}));

struct FillCase {
    const char* text;
    int family;
    int port;
    int result;
    // The 14 bytes after the family field, as hex; the family field is checked apart.
    const char* bytes;
    bool asks_cache;  // the name service is asked (through the host cache)
};

std::string Hex(const uint8_t* p, size_t n) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

class FillTest : public ::testing::TestWithParam<FillCase> {
  protected:
    void SetUp() override {
        FakeNameService::Install();
        FakeNameService::AddHost({"printer7.lab", {"printer7"}, Addr(10, 7, 7, 7)});
        FakeNameService::AddHost({"deadbeefcafe", {}, Addr(10, 0, 0, 239)});
        ASSERT_EQ(NVX_startup(), 0);
    }
    void TearDown() override {
        NVX_cleanup();
        FakeNameService::Uninstall();
    }
};

TEST_P(FillTest, Fills) {
    const FillCase& c = GetParam();
    uint8_t buf[20];
    std::memset(buf, 0xAA, sizeof buf);  // guard bytes show a write past 16
    EXPECT_EQ(NVX_FillAddr(c.text, c.family, c.port, reinterpret_cast<struct sockaddr*>(buf)),
              c.result);
    uint16_t family;
    std::memcpy(&family, buf, 2);
    EXPECT_EQ(family, static_cast<uint16_t>(c.family));
    EXPECT_EQ(Hex(buf + 2, 14), c.bytes);
    EXPECT_EQ(Hex(buf + 16, 4), "AAAAAAAA");
    EXPECT_EQ(FakeNameService::TotalCalls() > 0, c.asks_cache);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Texts, FillTest,
    ::testing::Values(
        //        text, family, port, result, port|address|zero (IPv4) or network|node|socket|zero (IPX)
        FillCase{"10.1.2.3", 2, 80, 0,           "00500A0102030000000000000000", false},
        FillCase{"255.255.255.255", 2, 161, 0,   "00A1FFFFFFFF0000000000000000", false},
        FillCase{"0.0.0.0", 2, 0x12345, 0,       "2345000000000000000000000000", false},
        FillCase{"127.0.0.1", 2, 7, 0,           "00077F0000010000000000000000", false},
        FillCase{"LocalHost", 2, 9100, 0,        "238C7F0000010000000000000000", false},
        // Dotted texts that the conversion refuses fail without a look-up.
        FillCase{"999.1.1.1", 2, 80, -1,         "0000000000000000000000000000", false},
        FillCase{"1...2", 2, 80, -1,             "0000000000000000000000000000", false},
        // Any other text is a host name, whatever its kind.
        FillCase{"10.1.2", 2, 80, -1,            "0000000000000000000000000000", true},
        FillCase{"printer7", 2, 9100, 0,         "238C0A0707070000000000000000", true},
        FillCase{"deadbeefcafe", 2, 1, 0,        "00010A0000EF0000000000000000", true},
        FillCase{"00-A0-C9-12-34-56", 2, 1, -1,  "0000000000000000000000000000", true},
        FillCase{"7printer", 2, 1, -1,           "0000000000000000000000000000", true},
        FillCase{"", 2, 1, -1,                   "0000000000000000000000000000", false},
        FillCase{"0000000A.00A0C9123456", 6, 1110, 0, "0000000A00A0C912345604560000", false},
        FillCase{"0000000a:00a0c9123456xyz", 6, 0x8008, 0, "0000000A00A0C912345680080000", false},
        FillCase{"FFFFFFFF?FFFFFFFFFFFF", 6, 0, 0, "FFFFFFFFFFFFFFFFFFFF00000000", false},
        FillCase{"0000000A.00A0", 6, 1110, -1,   "0000000000000000000000000000", false},
        FillCase{"0000000A.00A0C912345G", 6, 1, -1, "0000000A00A0C912340000000000", false},
        FillCase{"0000000A", 6, 1, -1,           "0000000000000000000000000000", false},
        FillCase{"00A0C9123456", 6, 1, -1,       "0000000000000000000000000000", false},
        FillCase{"10.1.2.3", 23, 80, 0,          "0000000000000000000000000000", false},
        FillCase{"anything", 0, 80, 0,           "0000000000000000000000000000", false}));
// clang-format on

TEST(FillBeforeStartupTest, FailsWithoutTouchingTheAddress) {
    uint8_t buf[16];
    std::memset(buf, 0x5C, sizeof buf);
    EXPECT_EQ(NVX_FillAddr("10.1.2.3", 2, 80, reinterpret_cast<struct sockaddr*>(buf)), -1);
    for (uint8_t b : buf) EXPECT_EQ(b, 0x5C);
}

TEST_F(FillTest, NullTextOrAddressFails) {
    uint8_t buf[16] = {};
    EXPECT_EQ(NVX_FillAddr(nullptr, 2, 80, reinterpret_cast<struct sockaddr*>(buf)), -1);
    EXPECT_EQ(NVX_FillAddr("10.1.2.3", 2, 80, nullptr), -1);
}

TEST_F(FillTest, HostNamesAreCached) {
    uint8_t buf[16];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(NVX_FillAddr("PRINTER7", 2, 1, reinterpret_cast<struct sockaddr*>(buf)), 0);
    }
    EXPECT_EQ(FakeNameService::NameCalls("PRINTER7"), 1);
    EXPECT_EQ(FakeNameService::TotalCalls(), 1);
}

struct HexCase {
    const char* src;
    int32_t digits;
    bool ok;
    const char* written;  // the first bytes of the destination afterwards
};

class HexToBytesTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexToBytesTest, Converts) {
    const HexCase& c = GetParam();
    uint8_t dst[8];
    std::memset(dst, 0xEE, sizeof dst);
    uint8_t* got = nvx::HexToBytes(dst, c.src, c.digits);
    EXPECT_EQ(got, c.ok ? dst : nullptr);
    EXPECT_EQ(Hex(dst, std::strlen(c.written) / 2), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Digits, HexToBytesTest,
    ::testing::Values(HexCase{"0a1B2c", 6, true, "0A1B2CEE"},
                      HexCase{"0a1B2c", 4, true, "0A1BEE"},  // only the count
                      HexCase{"0a1B2c", 0, true, "EE"},
                      HexCase{"0a1B2", 5, false, "0A1BEE"},  // odd: whole pairs first
                      HexCase{"0a1g2c", 6, false, "0AEE"},   // stops at the bad pair
                      HexCase{"0a", 4, false, "0AEE"},       // text ends early
                      HexCase{"\xB0\x30", 2, false, "EE"}));

}  // namespace
