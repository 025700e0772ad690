// A stream whose peer, in another process, resets the connection in mid-line or
// trickles a byte a second: every wait is bounded by the stream's timeout, and the
// stream ends failed with the cause, cleanly for reading and for writing.
#include <gtest/gtest.h>

#include <string>

#include "nvx.h"
#include "posix_forked_peer.h"
#include "support/net.h"
#include "support/started_library.h"
#include "support/timing.h"

namespace nvx::hardening {
namespace {

class StreamFaultTest : public test::StartedLibraryTest {
  protected:
    // Starts the peer with its script and wraps the accepted connection in a stream.
    void Connect(std::vector<PeerStep> script, uint32_t timeout_ms) {
        listener_ = test::TcpListener();
        ASSERT_TRUE(listener_.valid());
        peer_ = std::make_unique<ForkedPeer>(test::PortOf(listener_.get()), std::move(script));
        ASSERT_TRUE(peer_->ok());
        ASSERT_TRUE(test::WaitReadable(listener_.get(), 5000));
        conn_.Reset(NVX_accept(listener_.get(), nullptr, nullptr));
        ASSERT_TRUE(conn_.valid());
        ASSERT_EQ(NVXS_Open(conn_.get(), 256, 256, &context_, &read_, &write_, nullptr), 0);
        NVXS_SetTimeout(read_, timeout_ms);
    }
    void TearDown() override {
        NVXS_Finish(&context_);
        conn_.Reset();
        peer_.reset();
        test::StartedLibraryTest::TearDown();
    }

    // One fgets with its time; the line or "(null)".
    std::string Line(long long* ms, int32_t size = 100) {
        char buf[128];
        test::Stopwatch watch;
        const char* got = NVXS_fgets(buf, size, read_);
        *ms = watch.ElapsedMs();
        return got ? std::string(got) : "(null)";
    }

    test::Socket listener_;
    test::Socket conn_;
    std::unique_ptr<ForkedPeer> peer_;
    StreamContext* context_ = nullptr;
    SocketStream* read_ = nullptr;
    SocketStream* write_ = nullptr;
};

TEST_F(StreamFaultTest, ResetInMidLineEndsTheLineAndFailsTheStream) {
    Connect({Send("partial line, no end"), Pause(300), Reset()}, 5000);
    long long ms = 0;
    // The line so far comes back as soon as the reset arrives, not at the timeout.
    EXPECT_EQ(Line(&ms), "partial line, no end");
    EXPECT_LT(ms, 3000);
    EXPECT_EQ(NVXS_feof(read_), -1);
    EXPECT_EQ(NVXS_GetError(read_), NVX_ECONNRESET);
    EXPECT_EQ(Line(&ms), "(null)");
    EXPECT_LT(ms, 100) << "a failed stream does not wait again";
    EXPECT_EQ(NVXS_getc(read_), -1);
    // Writing over the reset connection fails at the flush, without a signal.
    EXPECT_EQ(NVXS_fputs("reply", write_), 5);
    EXPECT_EQ(NVXS_fflush(write_), -1);
    EXPECT_NE(NVXS_GetError(write_), 0);
    EXPECT_EQ(NVXS_fclose(write_), -1);
}

struct TrickleCase {
    const char* name;
    uint32_t timeout_ms;
    const char* first_line;  // what the first fgets returns
    long long first_min_ms, first_max_ms;
};

class TrickleTest : public StreamFaultTest, public ::testing::WithParamInterface<TrickleCase> {};

// The peer sends "ab\n" a byte a second and then keeps the connection open, silent.
TEST_P(TrickleTest, TheTimeoutBoundsEachWaitNotTheWholeRead) {
    const TrickleCase& c = GetParam();
    Connect({Send("a"), Pause(1000), Send("b"), Pause(1000), Send("\n"), Pause(4000), Close()},
            c.timeout_ms);
    long long ms = 0;
    EXPECT_EQ(Line(&ms), c.first_line);
    EXPECT_GE(ms, c.first_min_ms);
    EXPECT_LE(ms, c.first_max_ms);
    if (NVXS_feof(read_) == 0) {
        // The next wait meets the silence and ends after one timeout.
        EXPECT_EQ(Line(&ms), "(null)");
        EXPECT_GE(ms, c.timeout_ms - 100);
        EXPECT_LE(ms, c.timeout_ms + 1500);
    }
    EXPECT_EQ(NVXS_feof(read_), -1);
    EXPECT_EQ(NVXS_GetError(read_), 9999) << "a timeout has no code of the socket layer";
    // Failed for good: nothing more is read, even once the peer speaks again.
    EXPECT_EQ(Line(&ms), "(null)");
    EXPECT_LT(ms, 100);
}

INSTANTIATE_TEST_SUITE_P(
    Timeouts, TrickleTest,
    ::testing::Values(
        // Every gap of a second is within the timeout: the line comes whole.
        TrickleCase{"LongerThanTheGaps", 1500, "ab\n", 1800, 3500},
        // The first gap is longer than the timeout: the line so far, after one timeout.
        TrickleCase{"ShorterThanTheGaps", 400, "a", 300, 1000}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace nvx::hardening
