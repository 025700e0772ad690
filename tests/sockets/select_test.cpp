// NVX_select through the wrapper: sets rewritten to their ready sockets, counted per
// set, time-outs honoured.
#include "system_records.h"

#include <gtest/gtest.h>

#include "nvx.h"
#include "support/net.h"
#include "support/started_library.h"

namespace {

// Two bound datagram sockets that differ in one point: loud_ has a datagram waiting and quiet_ has
// none, so a test knows beforehand which one is readable.
class SelectTest : public nvx::test::StartedLibraryTest {
  protected:
    void SetUp() override {
        StartedLibraryTest::SetUp();
        quiet_holder_ = nvx::test::BoundSocket(nvx::test::kDatagram);
        loud_holder_ = nvx::test::BoundSocket(nvx::test::kDatagram);
        ASSERT_TRUE(quiet_holder_.valid());
        ASSERT_TRUE(loud_holder_.valid());
        quiet_ = quiet_holder_.get();
        loud_ = loud_holder_.get();
        nvx::SockAddr16 to = nvx::test::LoopbackAddr(nvx::test::PortOf(loud_));
        // quiet_ doubles as the sender; nothing is sent to it, so it stays unreadable.
        ASSERT_EQ(_NVX_sendto(quiet_, "x", 1, 0, to.sa(), sizeof to), 1);
        // Without this wait the zero-time poll in the first test could run before the datagram is
        // there.
        ASSERT_TRUE(nvx::test::WaitReadable(loud_, 2000));
    }
    void TearDown() override {
        // Member destructors run after TearDown, so the sockets are released here, ahead of the
        // base class's teardown.
        quiet_holder_.Reset();
        loud_holder_.Reset();
        StartedLibraryTest::TearDown();
    }
    nvx::test::Socket quiet_holder_;
    nvx::test::Socket loud_holder_;
    NVX_SOCKET quiet_ = NVX_INVALID_SOCKET;
    NVX_SOCKET loud_ = NVX_INVALID_SOCKET;
};

TEST_F(SelectTest, RewritesEachSetToItsReadySocketsAndCountsPerSet) {
    NVX_fd_set rd, wr;
    NVX_FD_ZERO(&rd);
    NVX_FD_SET(quiet_, &rd);
    NVX_FD_SET(loud_, &rd);
    NVX_FD_ZERO(&wr);
    NVX_FD_SET(loud_, &wr);
    // A zero time makes the call a poll; a null pointer, as in the last test, sets no limit at
    // all.
    timeval zero{0, 0};
    // loud_ is readable and writable: it counts once in each set.
    EXPECT_EQ(NVX_select(0, &rd, &wr, nullptr, &zero), 2);
    // rd went in with two sockets, so quiet_ must have been taken out.
    ASSERT_EQ(rd.fd_count, 1u);
    EXPECT_EQ(rd.fd_array[0], loud_);
    ASSERT_EQ(wr.fd_count, 1u);
    EXPECT_EQ(wr.fd_array[0], loud_);
}

TEST_F(SelectTest, TimesOutWithEmptiedSets) {
    NVX_fd_set rd;
    NVX_FD_ZERO(&rd);
    NVX_FD_SET(quiet_, &rd);
    timeval limit{0, 50 * 1000};
    // Running out of time is a result of 0, not an error.
    EXPECT_EQ(NVX_select(0, &rd, nullptr, nullptr, &limit), 0);
    EXPECT_EQ(rd.fd_count, 0u);
}

TEST_F(SelectTest, WithoutTimeLimitReturnsOnceReady) {
    NVX_fd_set rd;
    NVX_FD_ZERO(&rd);
    NVX_FD_SET(loud_, &rd);
    EXPECT_EQ(NVX_select(0, &rd, nullptr, nullptr, nullptr), 1);
}

}  // namespace
