// Environment variables as the process sees them, whoever set them.
#include <gtest/gtest.h>

#include <string>

#include "frame/platform.h"
#include "frame/win32/winsys.h"

namespace nvx::testing {
namespace {

// Checks the return code and buffer of os::GetEnv against a variable set directly through the
// Win32 call. The tests share one variable name, so TearDown deletes it to keep a value from
// reaching the next test.
constexpr const char* kName = "NVX_WIN32_ENV_TEST";

class EnvironmentTest : public ::testing::Test {
  protected:
    void TearDown() override { SetEnvironmentVariableA(kName, nullptr); }
};

TEST_F(EnvironmentTest, UnsetIsNotFound) {
    SetEnvironmentVariableA(kName, nullptr);
    char buf[8];
    EXPECT_EQ(os::GetEnv(kName, buf, sizeof(buf)), -1);
}

TEST_F(EnvironmentTest, EmptyIsSet) {
    ASSERT_TRUE(SetEnvironmentVariableA(kName, ""));
    // Seeded with text so that the empty result must have been written by the call.
    char buf[8] = "x";
    EXPECT_EQ(os::GetEnv(kName, buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "");
}

TEST_F(EnvironmentTest, ValueTooLongForTheBufferIsNotTaken) {
    // 8 characters need 9 bytes with the terminator, one more than buf holds.
    for (size_t len : {8u, 5000u}) {
        const std::string value(len, 'v');
        ASSERT_TRUE(SetEnvironmentVariableA(kName, value.c_str()));
        char buf[8];
        EXPECT_EQ(os::GetEnv(kName, buf, sizeof(buf)), -1) << len;
    }
}

TEST_F(EnvironmentTest, ValueThatFillsTheBufferExactly) {
    ASSERT_TRUE(SetEnvironmentVariableA(kName, "1234567"));
    char buf[8];
    ASSERT_EQ(os::GetEnv(kName, buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "1234567");
}

}  // namespace
}  // namespace nvx::testing
