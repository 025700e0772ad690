#include "probes/mac_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "addressing/placeholder.h"

namespace {

struct MacCase {
    uint8_t mac[6];
    const char* text;
};

TEST(MacToText, UpperCaseHexPairsJoinedByDashes) {
    const MacCase cases[] = {
        {{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0xFF}, "0A-0B-0C-0D-0E-FF"},
        {{0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}, "00-1B-2C-3D-4E-5F"},
        {{0x80, 0x7F, 0x90, 0xA5, 0x01, 0x10}, "80-7F-90-A5-01-10"},
    };
    for (const MacCase& c : cases) {
        char buf[nvx::kMacTextSize + 1];
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(nvx::MacToText(buf, c.mac), buf);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(buf[nvx::kMacTextSize], '#') << "wrote past the 18 bytes";
    }
}

TEST(BytesToHex, HighHalfFirstAndTerminated) {
    const uint8_t bytes[] = {0x00, 0x09, 0x0A, 0xF0, 0x9F};
    char buf[12];
    std::memset(buf, '#', sizeof buf);
    nvx::BytesToHex(buf, bytes, sizeof bytes);
    EXPECT_EQ(std::string(buf, 11), std::string("00090AF09F\0", 11));
    EXPECT_EQ(buf[11], '#');
}

TEST(BytesToHex, NoBytesGivesEmptyText) {
    char buf[2] = {'#', '#'};
    nvx::BytesToHex(buf, nullptr, 0);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], '#');
}

TEST(IsAllZero, OnlyWhenEveryByteIsZero) {
    const uint8_t zero[6] = {};
    const uint8_t last_set[6] = {0, 0, 0, 0, 0, 1};
    const uint8_t first_set[6] = {0x80, 0, 0, 0, 0, 0};
    EXPECT_TRUE(nvx::IsAllZero(zero, 6));
    EXPECT_FALSE(nvx::IsAllZero(last_set, 6));
    EXPECT_FALSE(nvx::IsAllZero(first_set, 6));
    EXPECT_TRUE(nvx::IsAllZero(last_set, 5));  // the count bounds what is read
    EXPECT_TRUE(nvx::IsAllZero(nullptr, 0));
}

uint32_t Net(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t bytes[4] = {a, b, c, d};
    uint32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}

TEST(IsPlaceholderAddr, OnlyTheTwoPlaceholders) {
    EXPECT_TRUE(nvx::IsPlaceholderAddr(Net(0, 0, 0, 0)));
    EXPECT_TRUE(nvx::IsPlaceholderAddr(Net(192, 0, 0, 192)));
    EXPECT_FALSE(nvx::IsPlaceholderAddr(Net(192, 0, 0, 193)));
    EXPECT_FALSE(nvx::IsPlaceholderAddr(Net(192, 0, 1, 192)));
    EXPECT_FALSE(nvx::IsPlaceholderAddr(Net(255, 255, 255, 255)));
    EXPECT_FALSE(nvx::IsPlaceholderAddr(Net(0, 0, 0, 1)));
    EXPECT_FALSE(nvx::IsPlaceholderAddr(Net(10, 0, 0, 9)));
}

}  // namespace
