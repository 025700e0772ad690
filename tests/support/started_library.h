// Fixtures for suites that need the library started: each test starts it and stops
// it again, and fails if something left it started.
#pragma once

#include <gtest/gtest.h>

#include "frame/library.h"
#include "nvx.h"

namespace nvx::test {

class StartedLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(NVX_startup(), 0); }
    void TearDown() override {
        EXPECT_EQ(NVX_cleanup(), 0);
        EXPECT_FALSE(nvx::IsStarted()) << "a test left an extra start-up behind";
        while (nvx::IsStarted() && NVX_cleanup() == 0) {
        }
    }
};

}  // namespace nvx::test
