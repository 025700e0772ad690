// The probe community: a library-wide setting read and written before or after
// start-up, refused when it would not fit an SNMP request.
#include <gtest/gtest.h>

#include <string>

#include "nvx.h"

namespace {

std::string Community() {
    char buf[128] = {};
    EXPECT_EQ(NVX_GetProbeCommunity(buf, sizeof buf), 0);
    return buf;
}

class ProbeCommunityTest : public ::testing::Test {
  protected:
    // The setting outlives a test, so it is put back for the next one, which may expect the
    // default.
    void TearDown() override { EXPECT_EQ(NVX_SetProbeCommunity("public"), 0); }
};

TEST_F(ProbeCommunityTest, DefaultIsPublic) {
    EXPECT_EQ(Community(), "public");
}

TEST_F(ProbeCommunityTest, SetAndRefused) {
    // A request is 27 bytes longer than its community, so 101 characters make 128 bytes.
    const std::string longest(101, 'k');
    const std::string too_long(102, 'x');
    const struct {
        const char* what;
        const char* value;
        int result;
        std::string after;
    } cases[] = {
        {"a word", "s3cret", 0, "s3cret"},
        {"the longest that fits", longest.c_str(), 0, longest},
        {"one byte too long", too_long.c_str(), -1, longest},
        {"null", nullptr, -1, longest},
        {"empty", "", 0, ""},
    };
    // The rows build on each other: a refused value must leave the one stored before it, so the
    // two after the longest still read back 101 characters.
    for (const auto& c : cases) {
        EXPECT_EQ(NVX_SetProbeCommunity(c.value), c.result) << c.what;
        EXPECT_EQ(Community(), c.after) << c.what;
    }
}

TEST_F(ProbeCommunityTest, ReadingCutsToTheBuffer) {
    ASSERT_EQ(NVX_SetProbeCommunity("public"), 0);
    // Filled with x so that the terminator must come from the call: four bytes hold "pub" and the
    // zero.
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(NVX_GetProbeCommunity(small, sizeof small), 0);
    EXPECT_STREQ(small, "pub");
    char one[1] = {'x'};
    EXPECT_EQ(NVX_GetProbeCommunity(one, 1), 0);
    EXPECT_EQ(one[0], '\0');
    // Size 0 has no room even for the terminator, so the call is refused rather than cut.
    EXPECT_EQ(NVX_GetProbeCommunity(small, 0), -1);
    EXPECT_EQ(NVX_GetProbeCommunity(nullptr, 8), -1);
}

}  // namespace
