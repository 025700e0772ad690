// Start-up counting shared by both entry pairs, and the tear-down each one does.
#include <gtest/gtest.h>

#include "frame/alloc.h"
#include "frame/library.h"
#include "nvx.h"

namespace {

// A socket call works exactly while the library is started.
bool SocketCallsWork() {
    NVX_SOCKET s = NVX_socket(2, 2, 0);
    if (s == NVX_INVALID_SOCKET) return false;
    EXPECT_EQ(NVX_closesocket(s), 0);
    return true;
}

class LifecycleTest : public ::testing::Test {
  protected:
    void TearDown() override {
        nvx::testing::FailAllocation(0);
        while (nvx::IsStarted()) NVX_cleanup();
    }
};

TEST_F(LifecycleTest, CleanupWithoutStartupFailsForBothPairs) {
    EXPECT_EQ(NVX_cleanup(), -1);
    EXPECT_EQ(_NVX_cleanup(), -1);
    EXPECT_FALSE(nvx::IsStarted());
    EXPECT_EQ(nvx::LibraryLock(), nullptr);
}

TEST_F(LifecycleTest, CountsStartupsAndTearsDownAtTheLast) {
    ASSERT_EQ(NVX_startup(), 0);
    ASSERT_EQ(NVX_startup(), 0);
    EXPECT_EQ(NVX_cleanup(), 0);
    EXPECT_TRUE(nvx::IsStarted());
    EXPECT_TRUE(SocketCallsWork());
    EXPECT_NE(nvx::LibraryLock(), nullptr);

    EXPECT_EQ(NVX_cleanup(), 0);
    EXPECT_FALSE(nvx::IsStarted());
    EXPECT_FALSE(SocketCallsWork());
    EXPECT_EQ(nvx::LibraryLock(), nullptr);
    EXPECT_EQ(NVX_cleanup(), -1);
}

TEST_F(LifecycleTest, BothPairsShareOneCount) {
    ASSERT_EQ(NVX_startup(), 0);
    ASSERT_EQ(_NVX_startup(), 0);
    // The raw clean-up at count 2 only counts down.
    EXPECT_EQ(_NVX_cleanup(), 0);
    EXPECT_TRUE(SocketCallsWork());
    EXPECT_EQ(NVX_cleanup(), 0);
    EXPECT_FALSE(nvx::IsStarted());
    EXPECT_EQ(_NVX_cleanup(), -1);
}

TEST_F(LifecycleTest, RawPairAloneStartsAndStopsTheSocketLayer) {
    ASSERT_EQ(_NVX_startup(), 0);
    EXPECT_NE(nvx::LibraryLock(), nullptr);
    EXPECT_TRUE(SocketCallsWork());
    EXPECT_EQ(_NVX_cleanup(), 0);
    EXPECT_FALSE(nvx::IsStarted());
    EXPECT_EQ(nvx::LibraryLock(), nullptr);
    // A full start-up afterwards does the whole work again.
    ASSERT_EQ(NVX_startup(), 0);
    EXPECT_NE(nvx::LibraryLock(), nullptr);
    EXPECT_EQ(NVX_cleanup(), 0);
}

TEST_F(LifecycleTest, EveryFailedAllocationDuringStartupLeavesTheLibraryStopped) {
    // Fail the first, second, ... allocation until a start-up gets through. Every
    // start-up that fails must have undone itself; the library lock's allocation must
    // be among those that make it fail.
    int failures = 0;
    bool started = false;
    for (long n = 1; n <= 200 && !started; ++n) {
        nvx::testing::FailAllocation(n);
        int result = NVX_startup();
        nvx::testing::FailAllocation(0);
        if (result == 0) {
            started = true;
            EXPECT_NE(nvx::LibraryLock(), nullptr);
            EXPECT_EQ(NVX_cleanup(), 0);
        } else {
            ++failures;
            EXPECT_EQ(result, -1) << "allocation " << n;
            EXPECT_FALSE(nvx::IsStarted()) << "allocation " << n;
            EXPECT_EQ(NVX_cleanup(), -1) << "allocation " << n;
        }
    }
    EXPECT_TRUE(started);
    EXPECT_GE(failures, 1) << "no allocation failure reached the library lock";
}

TEST_F(LifecycleTest, StartupAgainAfterAFailedStartupWorks) {
    nvx::testing::FailAllocation(1);
    int first = _NVX_startup();
    nvx::testing::FailAllocation(0);
    if (first == 0) GTEST_SKIP() << "the first allocation of start-up is not the lock's";
    EXPECT_FALSE(nvx::IsStarted());
    ASSERT_EQ(NVX_startup(), 0);
    EXPECT_TRUE(SocketCallsWork());
    EXPECT_EQ(NVX_cleanup(), 0);
}

TEST_F(LifecycleTest, LibraryLockCanBeTakenWhileStarted) {
    ASSERT_EQ(NVX_startup(), 0);
    nvx::Lock* lock = nvx::LibraryLock();
    ASSERT_NE(lock, nullptr);
    { nvx::LockGuard hold(lock); }
    { nvx::LockGuard again(lock); }
    EXPECT_EQ(NVX_cleanup(), 0);
}

}  // namespace
