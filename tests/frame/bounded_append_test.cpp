/*
 * Checks appending to a text in a buffer of known size: the result is cut to fit, stays terminated
 * and is returned as the buffer itself. The cases run through one parameterized test that
 * surrounds the buffer with guard bytes. Two separate tests cover size 0 and a text without a
 * terminator, where nothing may be written.
 */
#include "frame/bounded_append.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

namespace {

// The size counts the whole buffer including the terminator, not the room left after the text.
struct AppendCase {
    const char* name;
    const char* text;
    const char* addition;
    size_t size;
    const char* expected;
};

void PrintTo(const AppendCase& c, std::ostream* os) {
    *os << c.name;
}

class BoundedAppendTest : public ::testing::TestWithParam<AppendCase> {};

// The buffer sits between guard bytes so that a write one byte too far shows.
TEST_P(BoundedAppendTest, KeepsWithinBuffer) {
    const AppendCase& c = GetParam();
    constexpr size_t kGuard = 8;
    char area[64 + 2 * kGuard];
    std::memset(area, 0x7E, sizeof area);
    char* buf = area + kGuard;
    std::memcpy(buf, c.text, std::strlen(c.text) + 1);

    EXPECT_EQ(nvx::BoundedAppend(buf, c.addition, c.size), buf);

    EXPECT_STREQ(buf, c.expected);
    // Bytes from here on must be untouched. For "cut_to_fit" this is max(6, 12) = 12, so the check
    // starts at area[20]; the text's own length counts because the test itself copied it in.
    const size_t written = std::max(std::strlen(c.text) + 1, c.size);
    for (size_t i = 0; i < kGuard; ++i) EXPECT_EQ(area[i], 0x7E) << "guard before, byte " << i;
    for (size_t i = kGuard + written; i < sizeof area; ++i) {
        EXPECT_EQ(area[i], 0x7E) << "byte " << i - kGuard << " past the start";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoundedAppendTest,
    ::testing::Values(
        // 10 characters onto 5 in 12 bytes: 6 fit, 11 characters and the terminator.
        AppendCase{"cut_to_fit", "abcde", "0123456789", 12, "abcde012345"},
        AppendCase{"fits_whole", "arp -s ", "10.0.0.9", 1024, "arp -s 10.0.0.9"},
        AppendCase{"exactly_fills", "abc", "de", 6, "abcde"},
        AppendCase{"buffer_already_full", "abcde", "xyz", 6, "abcde"},
        AppendCase{"empty_addition", "abc", "", 8, "abc"},
        AppendCase{"onto_empty_text", "", "abcdef", 4, "abc"},
        AppendCase{"size_one", "", "abc", 1, ""}),
    [](const ::testing::TestParamInfo<AppendCase>& param) { return param.param.name; });

TEST(BoundedAppend, SizeZeroWritesNothing) {
    char buf[4] = {'x', 'y', 'z', '\0'};
    nvx::BoundedAppend(buf, "abc", 0);
    EXPECT_EQ(std::string(buf, 4), std::string("xyz\0", 4));
}

// A text with no terminator inside the buffer is never read or written past it.
TEST(BoundedAppend, UnterminatedTextStaysInside) {
    char area[8];
    std::memset(area, 'q', sizeof area);
    // The first 5 bytes hold no terminator, so there is no end to append to, and all 8 bytes must
    // stay as they were.
    nvx::BoundedAppend(area, "abc", 5);
    EXPECT_EQ(std::string(area, 8), "qqqqqqqq");
}

}  // namespace
