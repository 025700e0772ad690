// The version record: which words are written for which size word, and that they
// carry the version the build was given (nvx_version.h, from the CMake project).
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "nvx.h"
#include "nvx_version.h"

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
constexpr uint32_t kMajor = NVX_VERSION_MAJOR;
constexpr uint32_t kMinor = NVX_VERSION_MINOR;
constexpr uint32_t kRelease = NVX_VERSION_RELEASE;
constexpr uint32_t kBuild = NVX_VERSION_BUILD;
INSTANTIATE_TEST_SUITE_P(
    Sizes, VersionTest,
    ::testing::Values(
        VersionCase{0, 0, {0, U, U, U, U}},                             // nothing provided
        VersionCase{15, 0, {15, U, U, U, U}},                           // one byte short
        VersionCase{16, 1, {16, kMajor, kMinor, kRelease, U}},          // without the build word
        VersionCase{19, 1, {19, kMajor, kMinor, kRelease, U}},          // build word not covered
        VersionCase{20, 1, {20, kMajor, kMinor, kRelease, kBuild}},     // the whole record
        VersionCase{4096, 1, {4096, kMajor, kMinor, kRelease, kBuild}}  // a larger caller record
        ));

TEST(Version, TextNamesTheSameNumbersAsTheRecord) {
    NVX_VersionRecord record{sizeof record, 0, 0, 0, 0};
    ASSERT_EQ(NVX_Version(&record), 1);
    EXPECT_EQ(std::to_string(record.major) + "." + std::to_string(record.minor) + "." +
                  std::to_string(record.release),
              NVX_VERSION_TEXT);
}

TEST(Version, NullRecordSucceedsWithoutStartup) {
    EXPECT_EQ(NVX_Version(nullptr), 1);
}

}  // namespace
