// The formatted-print engine the library is built with: mingw-w64's C99 engine, not
// msvcrt.dll's, whose exponents have three digits and which lacks the C99 sizes.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "frame/portability.h"

namespace nvx::testing {
namespace {

std::string Formatted(const char* format, double value) {
    char buf[64];
    BoundedFormat(buf, sizeof buf, format, value);
    return buf;
}

TEST(PrintEngineTest, ExponentsHaveTwoDigitsAsOnLinux) {
    EXPECT_EQ(Formatted("%e", 1e5), "1.000000e+05");
    EXPECT_EQ(Formatted("%E", 2.5e-7), "2.500000E-07");
    EXPECT_EQ(Formatted("%g", 1e-20), "1e-20");
    EXPECT_EQ(Formatted("%G", 3e100), "3E+100");
}

TEST(PrintEngineTest, C99LengthModifiersWork) {
    char buf[64];
    BoundedFormat(buf, sizeof buf, "%zu %lld %hhd", static_cast<size_t>(7), -9000000000LL, 300);
    EXPECT_STREQ(buf, "7 -9000000000 44");
}

}  // namespace
}  // namespace nvx::testing
