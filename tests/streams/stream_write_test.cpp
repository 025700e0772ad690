// Writing to a loopback connection through the write stream: what is buffered, what
// is sent and when, and how a failed send is latched.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "stream_fixture.h"

namespace nvx::test {
namespace {

using StreamWriteTest = StreamTest;

// With a buffer of 1000 bytes, a write that exactly fills it sends nothing. The peer's 50 ms of
// quiet shows this from the outside, and the empty drains list from the inside.
TEST_F(StreamWriteTest, AFullBufferIsSentOnlyWhenOneMoreByteComes) {
    Open(64, 1000);
    std::string block(1000, 'a');
    EXPECT_EQ(NVXS_fwrite(block.data(), 1, block.size(), write_), 1000u);
    EXPECT_TRUE(Traffic::drains.empty());
    EXPECT_TRUE(peer_.Quiet(50));
    // This byte finds no room, so the 1000 held bytes go out first and 'b' is stored alone, which
    // is why one byte is pending below.
    EXPECT_EQ(NVXS_fputc('b', write_), 'b');
    EXPECT_EQ(Traffic::drains, std::vector<uint64_t>{1000});
    EXPECT_EQ(peer_.Receive(1000), block);
    EXPECT_TRUE(peer_.Quiet(50));
    EXPECT_EQ(PendingBytes(write_), 1u);
    EXPECT_EQ(NVXS_fflush(write_), 0);
    EXPECT_EQ(peer_.Receive(1), "b");
}

TEST_F(StreamWriteTest, ALongWriteSendsFullBuffersAndKeepsTheRest) {
    Open(64, 1000);
    std::string data;
    // The repeating alphabet makes lost or swapped blocks show up: 1000 is not a multiple of 26,
    // so the first block starts with 'A', the second with 'M' and the rest with 'Y'.
    for (int i = 0; i < 2500; ++i) data.push_back(static_cast<char>('A' + i % 26));
    EXPECT_EQ(NVXS_fwrite(data.data(), 1, data.size(), write_), 2500u);
    // 2500 bytes make two sends of 1000, and the last 500 stay buffered until the flush.
    EXPECT_EQ(Traffic::drains, (std::vector<uint64_t>{1000, 1000}));
    EXPECT_EQ(PendingBytes(write_), 500u);
    EXPECT_EQ(peer_.Receive(2000), data.substr(0, 2000));
    EXPECT_TRUE(peer_.Quiet(50));
    ASSERT_EQ(NVXS_fflush(write_), 0);
    EXPECT_EQ(peer_.Receive(500), data.substr(2000));
}

TEST_F(StreamWriteTest, ItemCountsAndRefusedSizes) {
    Open(64, 1000);
    const char data[12] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b'};
    struct Case {
        uint64_t size, count, items, taken;
    };
    // Only the first case takes bytes. The others have a zero factor, a product of 2^31 that is
    // one more than a signed 32-bit count can hold, or a product that wraps in 64 bits: 2^33 times
    // 2^33 wraps to 0. Since data has only 12 bytes, accepting an oversized request would read
    // past its end.
    for (Case c : {Case{4, 3, 3, 12}, Case{0, 3, 0, 0}, Case{4, 0, 0, 0}, Case{UINT64_MAX, 2, 0, 0},
                   Case{1, 0x80000000ull, 0, 0}, Case{1ull << 33, 1ull << 33, 0, 0}}) {
        // Pending bytes add up over the loop, so each case is measured as a difference.
        uint64_t before = PendingBytes(write_);
        EXPECT_EQ(NVXS_fwrite(data, c.size, c.count, write_), c.items) << c.size << "x" << c.count;
        EXPECT_EQ(PendingBytes(write_) - before, c.taken);
    }
    EXPECT_EQ(NVXS_fputs("", write_), 0);
    EXPECT_EQ(PendingBytes(write_), 12u);
    EXPECT_TRUE(Traffic::drains.empty());
}

TEST_F(StreamWriteTest, PutcWritesTheLowEightBits) {
    Open(64, 64);
    struct Case {
        int32_t value, result;
    };
    // The result is the stored byte as an unsigned value: 0x141 gives 0x41, and -1 gives 255,
    // which stays distinct from the failure answer -1.
    for (Case c : {Case{0x141, 0x41}, Case{-1, 255}, Case{0, 0}, Case{0x7FFFFF80, 0x80}}) {
        EXPECT_EQ(NVXS_fputc(c.value, write_), c.result) << c.value;
    }
    ASSERT_EQ(NVXS_fflush(write_), 0);
    // The explicit length of 4 is needed because the third byte is zero and would otherwise end
    // the string.
    EXPECT_EQ(peer_.Receive(4), std::string("\x41\xFF\x00\x80", 4));
}

TEST_F(StreamWriteTest, FlushingAnEmptyStreamSendsNothing) {
    Open();
    context_->socket = NVX_INVALID_SOCKET;  // a send would fail and be recorded
    EXPECT_EQ(NVXS_fflush(write_), 0);
    EXPECT_EQ(NVXS_GetError(write_), 0);
    EXPECT_EQ(NVXS_feof(write_), 0);
}

// The peer resets the connection, and the near end has taken the reset in.
class StreamFailedWriteTest : public StreamTest {
  protected:
    // Waiting until the near end has seen the reset matters: before that, the kernel could still
    // accept a small send and the flush would succeed.
    void FailTheConnection() {
        peer_.Reset();
        ASSERT_TRUE(peer_.NearSawReset());
    }
};

TEST_F(StreamFailedWriteTest, AFailedFlushIsLatchedAndReportedOnce) {
    Open(64, 64);
    ASSERT_EQ(NVXS_fputs("abc", write_), 3);
    FailTheConnection();
    EXPECT_EQ(NVXS_fflush(write_), -1);
    EXPECT_EQ(NVXS_GetError(write_), NVX_ECONNRESET);
    // feof also answers -1 for a failed stream, not just for a closed one.
    EXPECT_EQ(NVXS_feof(write_), -1);
    EXPECT_EQ(NVXS_fflush(write_), 0) << "the failure is not reported again";
    // Free space is still filled byte by byte; nothing else is taken or sent.
    EXPECT_EQ(NVXS_fputc('d', write_), 'd');
    EXPECT_EQ(NVXS_fwrite("ef", 1, 2, write_), 0u);
    EXPECT_EQ(NVXS_fputs("gh", write_), 0);
    EXPECT_EQ(NVXS_fprintf(write_, "%d", 5), -1);
    // Unlike the second flush, close keeps answering -1 after the failure, however often it is
    // called here.
    EXPECT_EQ(NVXS_fclose(write_), -1);
    EXPECT_EQ(NVXS_fclose(write_), -1);
    EXPECT_EQ(Traffic::drains, std::vector<uint64_t>{3}) << "only the first flush tried to send";
    EXPECT_EQ(NVXS_fputc('i', write_), -1) << "a closed stream has no free space";
}

TEST_F(StreamFailedWriteTest, PutcAnswersMinusOneOnceTheFreeSpaceIsUsedUp) {
    // The buffer holds 4 bytes. The failed flush releases nothing, so "ab" still fills two places,
    // 'c' and 'd' take the other two, and 'e' finds none. No second send is tried to make room.
    Open(64, 4);
    ASSERT_EQ(NVXS_fputs("ab", write_), 2);
    FailTheConnection();
    ASSERT_EQ(NVXS_fflush(write_), -1);
    EXPECT_EQ(NVXS_fputc('c', write_), 'c');
    EXPECT_EQ(NVXS_fputc('d', write_), 'd');
    EXPECT_EQ(NVXS_fputc('e', write_), -1);
    EXPECT_EQ(Traffic::drains.size(), 1u);
}

TEST_F(StreamFailedWriteTest, ASendThatStopsPartWayIsAFailureNotAWrittenBlock) {
    Open(64, 64);
    // Small kernel buffers keep the 8 MiB block from being absorbed whole, so the send has to wait
    // for the peer to read.
    peer_.SmallBuffers(16384);
    const size_t kBlock = 8u << 20;
    ASSERT_EQ(NVXS_SetBufferSize(write_, kBlock), 0);
    std::string data(kBlock, 'x');
    ASSERT_EQ(NVXS_fwrite(data.data(), 1, data.size(), write_), kBlock);
    // The peer takes a little of the block and then resets, while the send of the
    // block is under way.
    std::thread peer([this] {
        // The flush below blocks, so the peer must act on its own thread. It reads 100000 of
        // 8388608 bytes, which leaves the send unfinished when the reset arrives.
        peer_.Receive(100000);
        peer_.Reset();
    });
    EXPECT_EQ(NVXS_fflush(write_), -1);
    peer.join();
    EXPECT_EQ(NVXS_feof(write_), -1);
    // Any nonzero code passes, as the test does not fix which error an interrupted send reports.
    EXPECT_NE(NVXS_GetError(write_), 0);
    EXPECT_EQ(PendingBytes(write_), kBlock) << "the block is not counted as sent";
    EXPECT_EQ(NVXS_fclose(write_), -1);
}

TEST_F(StreamWriteTest, CloseSendsPendingBytesOnceAndTakesNothingAfter) {
    Open(64, 64);
    ASSERT_EQ(NVXS_fputs("bye", write_), 3);
    EXPECT_EQ(NVXS_fclose(write_), 0);
    EXPECT_EQ(peer_.Receive(3), "bye");
    // A second close succeeds without sending again, so drains keeps its single entry of 3.
    EXPECT_EQ(NVXS_fclose(write_), 0);
    EXPECT_EQ(Traffic::drains, std::vector<uint64_t>{3});
    EXPECT_EQ(NVXS_fputc('x', write_), -1);
    EXPECT_EQ(NVXS_fwrite("x", 1, 1, write_), 0u);
    EXPECT_EQ(NVXS_fputs("x", write_), 0);
    EXPECT_EQ(NVXS_fprintf(write_, "x"), -1);
    // A flush after a clean close has nothing to send and reports success, while feof answers -1.
    EXPECT_EQ(NVXS_fflush(write_), 0);
    EXPECT_EQ(NVXS_feof(write_), -1);
    EXPECT_TRUE(peer_.Quiet(50));
}

TEST_F(StreamWriteTest, ClosingTheReadStreamDropsUnreadBytes) {
    Open();
    ASSERT_TRUE(peer_.Send("abc"));
    // This leaves 'b' and 'c' unread, so the -1 after the close shows that they are no longer
    // handed out.
    ASSERT_EQ(NVXS_getc(read_), 'a');
    EXPECT_EQ(NVXS_fclose(read_), 0);
    EXPECT_EQ(NVXS_getc(read_), -1);
    EXPECT_EQ(NVXS_feof(read_), -1);
    EXPECT_EQ(NVXS_fclose(read_), 0);
}

TEST_F(StreamWriteTest, WritesToTheReadStreamSendNothing) {
    Open();
    EXPECT_EQ(NVXS_fputc('x', read_), -1);
    EXPECT_EQ(NVXS_fflush(read_), 0);
    EXPECT_EQ(NVXS_fwrite("x", 1, 1, read_), 0u);
    EXPECT_EQ(NVXS_fputs("x", read_), 0);
    EXPECT_EQ(NVXS_fprintf(read_, "x"), -1);
    EXPECT_TRUE(peer_.Quiet(50));
    // The refused writes leave no failure behind on the read stream.
    EXPECT_EQ(NVXS_feof(read_), 0);
}

}  // namespace
}  // namespace nvx::test
