// The version record: which words are written for which size word.
#include <ostream>

#include <gtest/gtest.h>

#include "nvx.h"

namespace {

constexpr uint32_t kUntouched = 0xA5A5A5A5u;

struct VersionCase {
    uint32_t size;
    int result;
    NVX_VersionRecord expected;
};
void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << "size " << c.size;
}

class VersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionTest, WritesTheWordsTheSizeCovers) {
    const VersionCase& c = GetParam();
    NVX_VersionRecord record{c.size, kUntouched, kUntouched, kUntouched, kUntouched};
    EXPECT_EQ(NVX_Version(&record), c.result);
    EXPECT_EQ(record.size, c.expected.size);
    EXPECT_EQ(record.major, c.expected.major);
    EXPECT_EQ(record.minor, c.expected.minor);
    EXPECT_EQ(record.release, c.expected.release);
    EXPECT_EQ(record.build, c.expected.build);
}

constexpr uint32_t U = kUntouched;
INSTANTIATE_TEST_SUITE_P(
    Sizes, VersionTest,
    ::testing::Values(VersionCase{0, 0, {0, U, U, U, U}},          // nothing provided
                      VersionCase{15, 0, {15, U, U, U, U}},        // one byte short
                      VersionCase{16, 1, {16, 3, 0, 50, U}},       // without the build word
                      VersionCase{19, 1, {19, 3, 0, 50, U}},       // build word not covered
                      VersionCase{20, 1, {20, 3, 0, 50, 166}},     // the whole record
                      VersionCase{4096, 1, {4096, 3, 0, 50, 166}}  // a larger caller record
                      ));

TEST(Version, NullRecordSucceedsWithoutStartup) {
    EXPECT_EQ(NVX_Version(nullptr), 1);
}

}  // namespace
