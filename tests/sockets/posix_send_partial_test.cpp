// A send that stops part-way reports the bytes that went out, so that a caller never
// sends them twice.
#include <sys/socket.h>
#include <sys/time.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/platform.h"
#include "frame/portability.h"
#include "nvx.h"
#include "support/net.h"
#include "support/started_library.h"

namespace {

class PartialSendTest : public nvx::test::StartedLibraryTest {
  protected:
    void SetUp() override {
        StartedLibraryTest::SetUp();
        ASSERT_TRUE(nvx::test::MakeTcpPair(&pair_));
        // The peer never reads, so a large send fills both buffers and then waits:
        // the time-out makes the blocked send return with what it wrote.
        timeval limit{0, 500 * 1000};
        ASSERT_EQ(NVX_setsockopt(pair_.client.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit),
                  0);
    }
    nvx::test::TcpPair pair_;
    std::vector<char> data_ = std::vector<char>(64 << 20, 'x');
};

TEST_F(PartialSendTest, FailingSendAfterSomeBytesReturnsTheCount) {
    int n = NVX_send(pair_.client.get(), data_.data(), static_cast<int>(data_.size()), 0);
    EXPECT_GT(n, 0);
    EXPECT_LT(n, static_cast<int>(data_.size()));
}

TEST_F(PartialSendTest, UrgentDataArrivingMidwayReturnsTheCount) {
    // Urgent data reaches the sender while its first send is blocked; the check
    // before the second send then stops the loop.
    std::thread peer([this] {
        nvx::SleepMs(100);
        NVX_send(pair_.server.get(), "!", 1, nvx::os::Consts().msg_oob);
    });
    int n = NVX_send(pair_.client.get(), data_.data(), static_cast<int>(data_.size()), 0);
    peer.join();
    ASSERT_TRUE(nvx::test::WaitExceptional(pair_.client.get(), 0)) << "urgent data did not arrive";
    EXPECT_GT(n, 0);
    EXPECT_LT(n, static_cast<int>(data_.size()));
}

}  // namespace
