// Reading from a loopback connection through the read stream: blocks, bytes, lines,
// the end of the data, time-outs and the buffer serving reads without the socket.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/alloc.h"
#include "frame/platform.h"
#include "stream_fixture.h"
#include "support/host.h"

namespace nvx::test {
namespace {

using StreamReadTest = StreamTest;

// Sends data and waits until all of it waits at the near end, so that one refill
// takes it whole.
void Deliver(Peer& peer, std::string_view data) {
    ASSERT_TRUE(peer.Send(data));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // One send may arrive in several segments, so the count is polled. It covers everything unread
    // at the near end, which must therefore be empty beforehand.
    while (peer.NearPending() < static_cast<int>(data.size())) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "data did not arrive";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST_F(StreamReadTest, ZeroSizedOrOverflowingRequestsTouchNothing) {
    Open();
    Deliver(peer_, "abc");
    ASSERT_EQ(NVXS_getc(read_), 'a');
    // The first getc filled the buffer, so the counter is cleared to let it show only what the
    // refused requests do.
    Traffic::Clear();
    char buf[8] = {};
    struct Case {
        uint64_t size, count;
    };
    // The products cover both kinds of overflow. UINT64_MAX times 2 wraps, and 2^32 times 2^32
    // wraps to exactly 0, which a check of the product alone would take for an empty request. The
    // last two give 2^31, one more than a 32-bit signed count can hold.
    for (Case c : {Case{0, 5}, Case{5, 0}, Case{UINT64_MAX, 2}, Case{1ull << 32, 1ull << 32},
                   Case{1, 0x80000000ull}, Case{0x40000000ull, 2}}) {
        EXPECT_EQ(NVXS_fread(buf, c.size, c.count, read_), 0u) << c.size << "x" << c.count;
    }
    EXPECT_EQ(Traffic::fills, 0);
    EXPECT_EQ(NVXS_getc(read_), 'b') << "the buffered bytes are still there";
    EXPECT_EQ(NVXS_feof(read_), 0);
}

TEST_F(StreamReadTest, BufferedBytesAreServedWithoutTheSocket) {
    Open();
    Deliver(peer_, "0123456789A");
    ASSERT_EQ(NVXS_getc(read_), '0');  // one refill takes all eleven bytes
    ASSERT_EQ(Traffic::fills, 1);
    // From here any socket call would fail: the peer is gone and the stream's socket
    // is no socket at all.
    peer_.Reset();
    // The streams take their socket from the context, so changing it here reaches the read stream
    // too.
    context_->socket = NVX_INVALID_SOCKET;
    long allocations = nvx::testing::AllocationCount();
    char buf[4];
    EXPECT_EQ(NVXS_fread(buf, 1, 4, read_), 4u);
    EXPECT_EQ(std::string(buf, 4), "1234");
    EXPECT_EQ(NVXS_getc(read_), '5');
    char line[8];
    // A size of 5 leaves room for four characters, so the line stops at "6789" and the "A" stays
    // buffered for the last request.
    EXPECT_STREQ(NVXS_fgets(line, 5, read_), "6789");
    EXPECT_EQ(Traffic::fills, 1);
    EXPECT_EQ(nvx::testing::AllocationCount(), allocations);
    EXPECT_EQ(NVXS_GetError(read_), 0);
    EXPECT_EQ(NVXS_feof(read_), 0);
    // One byte is left: a request for two must go to the socket, and fails there.
    EXPECT_EQ(NVXS_fread(buf, 1, 2, read_), 1u);
    EXPECT_EQ(buf[0], 'A');
    // The attempt is counted although it fails, and the byte that was buffered is still delivered
    // as a short count.
    EXPECT_EQ(Traffic::fills, 2);
    EXPECT_NE(NVXS_GetError(read_), 0);
}

TEST_F(StreamReadTest, SixtyBytesThenTheEndGiveSixtyAndLatchTheEnd) {
    Open();
    ASSERT_TRUE(peer_.Send(std::string(60, 'q')));
    peer_.Close();
    // An old code of this thread must not be taken for the cause of the end.
    nvx::os::SetLastError(NVX_ECONNRESET);
    std::vector<char> buf(100);
    EXPECT_EQ(NVXS_fread(buf.data(), 1, 100, read_), 60u);
    EXPECT_EQ(std::string(buf.data(), 60), std::string(60, 'q'));
    EXPECT_EQ(NVXS_feof(read_), -1);
    EXPECT_EQ(NVXS_GetError(read_), 9999);
    // The end is latched, so later reads give nothing at once instead of asking the socket again.
    EXPECT_EQ(NVXS_fread(buf.data(), 1, 1, read_), 0u);
    EXPECT_EQ(NVXS_getc(read_), -1);
}

TEST_F(StreamReadTest, WholeItemsCountAndAPartialLastItemIsConsumed) {
    Open();
    ASSERT_TRUE(peer_.Send("AAAAAAAABBBBBBBBCCCC"));
    peer_.Close();
    char buf[24] = {};
    // Twenty bytes make two whole items of 8 and four bytes over. Only the whole items are
    // counted, but the four are copied and consumed too, so the getc below finds the end.
    EXPECT_EQ(NVXS_fread(buf, 8, 3, read_), 2u);
    EXPECT_EQ(std::string(buf, 20), "AAAAAAAABBBBBBBBCCCC");
    EXPECT_EQ(NVXS_getc(read_), -1);
}

TEST_F(StreamReadTest, GetcGivesBytesAsUnsignedValues) {
    Open();
    // The length is given because the text contains a zero byte, at which a plain literal would
    // stop.
    ASSERT_TRUE(peer_.Send(std::string("\xFF\x00\x80", 3)));
    peer_.Close();
    // As a signed char, 0xFF would come back as -1 and look like the end of the data.
    EXPECT_EQ(NVXS_getc(read_), 255);
    EXPECT_EQ(NVXS_getc(read_), 0);
    EXPECT_EQ(NVXS_getc(read_), 128);
    EXPECT_EQ(NVXS_getc(read_), -1);
}

// Each row is one connection: the results are what successive calls with the same size must
// return, in order.
struct LineCase {
    const char* name;
    std::string incoming;  // then the end of the data
    int32_t size;
    std::vector<std::optional<std::string>> results;  // nullopt: null returned
};

class StreamLineTest : public StreamTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(StreamLineTest, ReadsLinesInPiecesOfSizeMinusOne) {
    const LineCase& c = GetParam();
    Open();
    ASSERT_TRUE(peer_.Send(c.incoming));
    peer_.Close();
    for (size_t i = 0; i < c.results.size(); ++i) {
        // Exactly the size given, so that the address sanitizer sees a one-byte overrun.
        auto dest = std::make_unique<char[]>(static_cast<size_t>(c.size > 0 ? c.size : 1));
        // The fill shows whether a refused call wrote anything. Sizes of zero or below still get
        // one byte, so that there is something to check.
        std::memset(dest.get(), '#', static_cast<size_t>(c.size > 0 ? c.size : 1));
        char* r = NVXS_fgets(dest.get(), c.size, read_);
        const auto& want = c.results[i];
        if (!want) {
            EXPECT_EQ(r, nullptr) << "call " << i;
            EXPECT_EQ(dest[0], '#') << "the destination stays untouched";
            continue;
        }
        ASSERT_EQ(r, dest.get()) << "call " << i;
        // The length comes from the expected text, because a line may hold a zero byte at which a
        // string comparison would stop early.
        EXPECT_EQ(std::string(r, want->size()), *want) << "call " << i;
        EXPECT_EQ(r[want->size()], '\0') << "call " << i;
    }
}

// With size 4, "abcdef" and its line feed come back as "abc", "def" and the line feed alone. Size
// 1 has room only for the terminator, so it succeeds with an empty text every time and never moves
// on, while sizes of zero and below return null. Carriage returns and zero bytes pass through as
// ordinary characters.
INSTANTIATE_TEST_SUITE_P(
    Lines, StreamLineTest,
    ::testing::Values(
        LineCase{"LineThenTail", "abc\ndef", 10, {"abc\n", "def", std::nullopt, std::nullopt}},
        LineCase{"LongerThanTheBuffer", "abcdef\n", 4, {"abc", "def", "\n", std::nullopt}},
        LineCase{"SizeOneReadsNothing", "abc\n", 1, {"", "", ""}},
        LineCase{"SizeZeroIsRefused", "abc\n", 0, {std::nullopt}},
        LineCase{"NegativeSizeIsRefused", "abc\n", -7, {std::nullopt}},
        LineCase{"OnlyLineFeedEndsALine",
                 std::string("a\rb\0c\nz", 7),
                 16,
                 {std::string("a\rb\0c\n", 6), "z", std::nullopt}},
        LineCase{"EmptyLines", "\n\n", 8, {"\n", "\n", std::nullopt}},
        LineCase{"NothingAtAll", "", 8, {std::nullopt}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(StreamReadTest, SizeOneLeavesTheDataInTheStream) {
    Open();
    ASSERT_TRUE(peer_.Send("x"));
    char one[1] = {'#'};
    EXPECT_EQ(NVXS_fgets(one, 1, read_), one);
    EXPECT_EQ(one[0], '\0');
    // The call returned without a refill, so the byte is still there for the getc that follows.
    EXPECT_EQ(Traffic::fills, 0);
    EXPECT_EQ(NVXS_getc(read_), 'x');
}

TEST_F(StreamReadTest, ATimeoutFiresAndTheStreamStaysFailedAfterDataArrives) {
    Open();
    ASSERT_EQ(NVXS_SetTimeout(read_, 1500), 0);
    ASSERT_TRUE(peer_.Send("abc"));
    nvx::os::SetLastError(NVX_ECONNRESET);  // stale: must not be recorded
    char buf[10];
    auto start = std::chrono::steady_clock::now();
    // Three of the ten bytes arrive and the read waits for the rest until the time-out, then
    // returns what it has.
    EXPECT_EQ(NVXS_fread(buf, 1, 10, read_), 3u);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
    // The lower bound allows 100 ms of timer inaccuracy, and the upper one leaves room for a slow
    // machine.
    EXPECT_GE(waited, 1400);
    EXPECT_LT(waited, 4000);
    EXPECT_EQ(std::string(buf, 3), "abc");
    EXPECT_EQ(NVXS_feof(read_), -1);
    EXPECT_EQ(NVXS_GetError(read_), 9999);

    ASSERT_TRUE(peer_.Send("late data\n"));
    ASSERT_TRUE(peer_.NearReadable());
    // With the counter cleared, a count of 0 below proves that the failed stream never asks the
    // socket, although data is now waiting there.
    Traffic::Clear();
    EXPECT_EQ(NVXS_fread(buf, 1, 1, read_), 0u);
    EXPECT_EQ(NVXS_getc(read_), -1);
    EXPECT_EQ(NVXS_fgets(buf, sizeof buf, read_), nullptr);
    EXPECT_EQ(Traffic::fills, 0);
    EXPECT_EQ(NVXS_fclose(read_), -1) << "the time-out was recorded";
}

TEST_F(StreamReadTest, WithoutATimeoutAReadWaitsForLateData) {
    Open();
    // The delay lets the read start on an empty connection, so it has to wait for the data.
    std::thread late([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        peer_.Send("late");
        peer_.Close();  // bounds the read even if the data went astray
    });
    char buf[4];
    EXPECT_EQ(NVXS_fread(buf, 1, 4, read_), 4u);
    late.join();
    EXPECT_EQ(std::string(buf, 4), "late");
    // Exactly the four bytes sent were requested, so the read stops before it meets the peer's
    // close.
    EXPECT_EQ(NVXS_feof(read_), 0);
}

TEST_F(StreamReadTest, AfterAFailedProbeGetcStillServesBufferedBytesButFreadDoesNot) {
    Open();
    Deliver(peer_, "abcdef");
    ASSERT_EQ(NVXS_getc(read_), 'a');
    ASSERT_TRUE(peer_.SendUrgent('!'));
    ASSERT_TRUE(peer_.NearHasException());
    EXPECT_EQ(NVXS_IsWritable(read_), 0);
    // The failed mark does not keep getc from bytes already in the buffer, whereas fread gives 0
    // although "cdef" is still there.
    EXPECT_EQ(NVXS_getc(read_), 'b');
    char buf[2];
    EXPECT_EQ(NVXS_fread(buf, 1, 2, read_), 0u);
    // The probe marked the stream as failed without a code, and neither read adds one.
    EXPECT_EQ(NVXS_GetError(read_), 0);
}

TEST_F(StreamReadTest, ReadsFromTheWriteStreamFailWithoutTheSocket) {
    Open();
    Deliver(peer_, "data");
    char buf[8];
    EXPECT_EQ(NVXS_fread(buf, 1, 4, write_), 0u);
    EXPECT_EQ(NVXS_getc(write_), -1);
    EXPECT_EQ(NVXS_fgets(buf, sizeof buf, write_), nullptr);
    // All four bytes still wait at the socket, so the reads were refused before any receive. Using
    // the wrong direction does not mark the stream as failed either.
    EXPECT_EQ(peer_.NearPending(), 4) << "nothing was received";
    EXPECT_EQ(NVXS_feof(write_), 0);
}

TEST_F(StreamReadTest, AResetIsRecordedWithItsCode) {
    Open();
    Deliver(peer_, "ab");
    // This takes both bytes into the buffer and leaves the near end with nothing unread, so that
    // NearSawReset can recognise the reset.
    ASSERT_EQ(NVXS_getc(read_), 'a');
    peer_.Reset();
    ASSERT_TRUE(peer_.NearSawReset());
    EXPECT_EQ(NVXS_getc(read_), 'b');
    // The buffer is empty now, so this call has to go to the socket and meets the reset there.
    EXPECT_EQ(NVXS_getc(read_), -1);
    if (RunningUnderWine()) GTEST_SKIP() << "Wine reports a peer's reset as an orderly close";
    EXPECT_EQ(NVXS_GetError(read_), NVX_ECONNRESET);
}

TEST_F(StreamReadTest, ALibraryThatIsNotStartedFailsTheStreamWithMinusOne) {
    Open();
    ASSERT_TRUE(peer_.Send("abc"));
    // The peer sends through the same library, so its data has to go out before this stops it. The
    // buffer is still empty, which forces the getc to the socket.
    ASSERT_EQ(NVX_cleanup(), 0);
    EXPECT_EQ(NVXS_getc(read_), -1);
    // The recorded -1 differs from the 9999 that stands for an end of data or a time-out.
    EXPECT_EQ(NVXS_GetError(read_), -1);
    ASSERT_EQ(NVX_startup(), 0);  // for the fixture's clean-up
}

}  // namespace
}  // namespace nvx::test
