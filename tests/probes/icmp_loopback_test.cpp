// The ICMP echo probe against the host's own loopback, on every platform: through
// NVX_ping, which opens its own raw socket, and on a raw socket the caller opened
// and keeps.
#include <gtest/gtest.h>

#include "nvx.h"
#include "support/host.h"
#include "support/started_library.h"

namespace {

constexpr uint32_t kUntouched = 0xDEADBEEF;
constexpr int kInet = 2;
constexpr int kRaw = 3;
constexpr int kIcmp = 1;

class IcmpLoopbackTest : public nvx::test::StartedLibraryTest {
  protected:
    void SetUp() override {
        StartedLibraryTest::SetUp();
        if (!nvx::test::LoopbackAnswersEcho()) {
            GTEST_SKIP() << "this host does not answer echo requests";
        }
        raw_ = NVX_socket(kInet, kRaw, kIcmp);
        if (raw_ == NVX_INVALID_SOCKET) {
            GTEST_SKIP() << "raw ICMP sockets need root (an administrator on Windows)";
        }
    }
    void TearDown() override {
        if (raw_ != NVX_INVALID_SOCKET) {
            EXPECT_EQ(NVX_closesocket(raw_), 0);
        }
        StartedLibraryTest::TearDown();
    }
    NVX_SOCKET raw_ = NVX_INVALID_SOCKET;
};

TEST_F(IcmpLoopbackTest, TheHostsLoopbackAnswers) {
    for (const char* text : {"127.0.0.1", "127.0.0.2", "localhost", "LocalHost"}) {
        uint32_t elapsed = kUntouched;
        EXPECT_EQ(NVX_ping(text, nullptr, 2, 1000, &elapsed), 0) << text;
        EXPECT_LT(elapsed, 100u) << text;
    }
}

TEST_F(IcmpLoopbackTest, ACallersSocketServesProbeAfterProbeAndStaysOpen) {
    for (int round = 0; round < 3; ++round) {
        uint32_t elapsed = kUntouched;
        EXPECT_EQ(_NVX_icmpping(raw_, "127.0.0.1", nullptr, 2, 1000, &elapsed), 0) << round;
        EXPECT_LT(elapsed, 100u) << round;
    }
    // TearDown closes the socket: the probes left it open.
}

}  // namespace
