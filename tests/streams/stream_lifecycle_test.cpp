// Opening and releasing a stream context, its parameter list, the buffer resize and
// the writability probe, over a real loopback connection.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "frame/alloc.h"
#include "stream_fixture.h"
#include "streams/stream_record.h"

namespace nvx::test {
namespace {

using StreamLifecycleTest = StreamTest;

// These addresses are only compared, never followed. Being neither null nor equal to one another,
// they tell an out parameter left alone from one that was cleared.
StreamContext* const kUntouchedContext = reinterpret_cast<StreamContext*>(0x1);
SocketStream* const kUntouchedStream = reinterpret_cast<SocketStream*>(0x2);
char** const kUntouchedParams = reinterpret_cast<char**>(0x3);

TEST_F(StreamLifecycleTest, OpenRefusesANullContextOutPointerAndWritesNothing) {
    SocketStream* rd = kUntouchedStream;
    SocketStream* wr = kUntouchedStream;
    char** params = kUntouchedParams;
    EXPECT_EQ(NVXS_Open(peer_.near_end(), 64, 64, nullptr, &rd, &wr, &params), -1);
    EXPECT_EQ(rd, kUntouchedStream);
    EXPECT_EQ(wr, kUntouchedStream);
    EXPECT_EQ(params, kUntouchedParams);
}

TEST_F(StreamLifecycleTest, OpenRefusesBuffersBelowOneByteAndClearsTheContext) {
    struct Case {
        int32_t read_size, write_size;
    };
    // Zero and negative sizes are tried on each side with a valid size on the other, so neither
    // check can hide behind the other.
    for (Case c : {Case{0, 64}, Case{64, 0}, Case{-1, 64}, Case{64, INT32_MIN}}) {
        StreamContext* context = kUntouchedContext;
        SocketStream* rd = kUntouchedStream;
        char** params = kUntouchedParams;
        EXPECT_EQ(
            NVXS_Open(peer_.near_end(), c.read_size, c.write_size, &context, &rd, nullptr, &params),
            -1)
            << c.read_size << "/" << c.write_size;
        // The context is set to null while the other out parameters keep their values, so a caller
        // may pass the handle to NVXS_Finish whether or not the open worked.
        EXPECT_EQ(context, nullptr);
        EXPECT_EQ(rd, kUntouchedStream);
        EXPECT_EQ(params, kUntouchedParams);
        NVXS_Finish(&context);  // harmless on the cleared handle
    }
}

TEST_F(StreamLifecycleTest, OpenReleasesEverythingWhenAnyAllocationFails) {
    // Fail the first, second, ... allocation until the open no longer needs to fail;
    // the leak checker sees anything a failure path forgot to release.
    int n = 1;
    // If an open makes k allocations, rounds 1 to k must fail and round k + 1 succeeds and leaves
    // the loop. Ending with n above 1 proves that at least one failure was really provoked, and n
    // below 20 that the open succeeded in the end.
    for (; n < 20; ++n) {
        nvx::testing::FailAllocation(n);
        StreamContext* context = kUntouchedContext;
        int32_t r = NVXS_Open(peer_.near_end(), 64, 64, &context, nullptr, nullptr, nullptr);
        // The injected failure is switched off before anything else in the round can allocate.
        nvx::testing::FailAllocation(0);
        if (r == 0) {
            NVXS_Finish(&context);
            break;
        }
        EXPECT_EQ(r, -1);
        EXPECT_EQ(context, nullptr) << "allocation " << n;
    }
    EXPECT_GT(n, 1);
    EXPECT_LT(n, 20);
}

TEST_F(StreamLifecycleTest, OpenHandsOutTheStreamsAndAnEmptyParameterArray) {
    Open(100, 200);
    EXPECT_EQ(context_->socket, peer_.near_end());
    EXPECT_EQ(context_->read_stream, read_);
    EXPECT_EQ(context_->write_stream, write_);
    ASSERT_NE(params_, nullptr);
    EXPECT_EQ(params_[0], nullptr);
    // The caller gets the list's own array and not a copy, and an empty list is an array whose
    // first entry is null.
    EXPECT_EQ(params_, context_->param_list->array);
    EXPECT_EQ(context_->param_list->capacity, 30);
    EXPECT_EQ(context_->param_list->next, params_);
    EXPECT_EQ(NVXS_feof(read_), 0);
    EXPECT_EQ(NVXS_GetError(write_), 0);
}

// The capacity counts the closing null entry. Twenty-nine strings and the null fill 30 slots, so
// the thirtieth string needs a 31st slot and the capacity doubles to 60.
TEST_F(StreamLifecycleTest, ParameterListGrowsAtTheThirtiethStringAndKeepsItsOrder) {
    Open();
    ParamList* list = context_->param_list;
    for (int i = 0; i < 29; ++i) NVXS_PutParam(list, std::to_string(i).c_str());
    EXPECT_EQ(list->capacity, 30);
    EXPECT_EQ(list->array[29], nullptr);
    EXPECT_EQ(list->next, list->array + 29);

    NVXS_PutParam(list, "29");
    EXPECT_EQ(list->capacity, 60);
    for (int i = 0; i < 30; ++i) EXPECT_STREQ(list->array[i], std::to_string(i).c_str());
    EXPECT_EQ(list->array[30], nullptr);
    EXPECT_EQ(list->next, list->array + 30);

    // The same rule applies at the next step: the sixtieth string and its null need 61 slots, so
    // the capacity goes to 120.
    for (int i = 30; i < 60; ++i) NVXS_PutParam(list, std::to_string(i).c_str());
    EXPECT_EQ(list->capacity, 120);
    EXPECT_STREQ(list->array[59], "59");
    EXPECT_EQ(list->array[60], nullptr);
}

TEST_F(StreamLifecycleTest, ParameterStringsAreCopiesIndependentOfTheCaller) {
    Open();
    char value[] = "printer=lp0";
    NVXS_PutParam(context_->param_list, value);
    // Overwriting the caller's array here, and freeing the heap block below, would show in the
    // list if it had kept the pointers it was given.
    std::memset(value, 'X', sizeof value - 1);
    auto* heap = static_cast<char*>(std::malloc(8));
    std::memcpy(heap, "queue=2", 8);
    NVXS_PutParam(context_->param_list, heap);
    std::free(heap);
    EXPECT_STREQ(context_->param_list->array[0], "printer=lp0");
    EXPECT_STREQ(context_->param_list->array[1], "queue=2");
    EXPECT_NE(context_->param_list->array[0], value);
}

TEST_F(StreamLifecycleTest, ParameterListStaysWholeWhenItCannotGrow) {
    Open();
    ParamList* list = context_->param_list;
    // Twenty-nine strings leave room only for the null, so the next one needs two allocations, and
    // each of them is made to fail in turn.
    for (int i = 0; i < 29; ++i) NVXS_PutParam(list, "v");
    char** array = list->array;
    for (long fail : {1L, 2L}) {  // the copy, then the larger array
        nvx::testing::FailAllocation(fail);
        NVXS_PutParam(list, "dropped");
        nvx::testing::FailAllocation(0);
        // A failed call drops the new string and changes nothing else: same array, same capacity,
        // same next slot and the null still in place. When the second allocation fails, the copy
        // already made has to be released again.
        EXPECT_EQ(list->capacity, 30);
        EXPECT_EQ(list->array, array);
        EXPECT_EQ(list->next, array + 29);
        EXPECT_EQ(array[29], nullptr);
    }
    // The failures are not remembered, so the next string grows the list and takes slot 29, the
    // one the dropped strings would have had.
    NVXS_PutParam(list, "kept");
    EXPECT_EQ(list->capacity, 60);
    EXPECT_STREQ(list->array[29], "kept");
}

TEST_F(StreamLifecycleTest, ResetAndFinishIgnoreNullHandles) {
    char** params = kUntouchedParams;
    NVXS_Reset(nullptr, &params);
    StreamContext* none = nullptr;
    NVXS_Reset(&none, &params);
    // With no context behind the handle there is no list to hand out, so the caller's pointer
    // stays as it was.
    EXPECT_EQ(params, kUntouchedParams);
    NVXS_Finish(nullptr);
    NVXS_Finish(&none);
    EXPECT_EQ(none, nullptr);
}

TEST_F(StreamLifecycleTest, ResetGivesAFreshListAndLeavesPendingOutputAlone) {
    Open();
    // Forty strings push the capacity past its first 30, so finding 30 again after the reset
    // proves that the list was replaced and not merely emptied.
    for (int i = 0; i < 40; ++i) NVXS_PutParam(context_->param_list, "x");
    ASSERT_EQ(NVXS_fputs("pending", write_), 7);
    char** params = nullptr;
    NVXS_Reset(&context_, &params);
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params[0], nullptr);
    EXPECT_EQ(params, context_->param_list->array);
    EXPECT_EQ(context_->param_list->capacity, 30);
    // The reset concerns the parameters only. The seven bytes stay in the write buffer until the
    // flush below sends them.
    EXPECT_TRUE(Traffic::drains.empty());
    ASSERT_EQ(NVXS_fflush(write_), 0);
    EXPECT_EQ(peer_.Receive(7), "pending");
}

TEST_F(StreamLifecycleTest, ResetWithoutMemoryEmptiesTheListInPlace) {
    Open();
    for (int i = 0; i < 3; ++i) NVXS_PutParam(context_->param_list, "x");
    // The reset cannot get its fresh list, so it falls back to the one it has: the strings go, the
    // array stays, and the caller still receives a valid pointer to an empty array.
    nvx::testing::FailAllocation(1);
    char** params = nullptr;
    NVXS_Reset(&context_, &params);
    nvx::testing::FailAllocation(0);
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params, context_->param_list->array);
    EXPECT_EQ(params[0], nullptr);
    EXPECT_EQ(context_->param_list->next, params);
    // The next slot was moved back to the start as well, so a new string lands in entry 0.
    NVXS_PutParam(context_->param_list, "after");
    EXPECT_STREQ(context_->param_list->array[0], "after");
}

TEST_F(StreamLifecycleTest, FinishSendsPendingOutputDropsUnreadInputAndClearsTheHandle) {
    Open(64, 64);
    ASSERT_TRUE(peer_.Send("unread input"));
    // Reading one byte makes the stream fill its buffer, so the finish has unread input to
    // discard.
    ASSERT_EQ(NVXS_getc(read_), 'u');
    ASSERT_EQ(NVXS_fputs("last words", write_), 10);
    NVXS_PutParam(context_->param_list, "p");
    NVXS_Finish(&context_);
    EXPECT_EQ(context_, nullptr);
    // The stream was never flushed here, so these ten bytes can only have been sent by
    // NVXS_Finish.
    EXPECT_EQ(peer_.Receive(10), "last words");
    NVXS_Finish(&context_);  // the second call finds nothing to release
    // The socket stays the caller's: it still carries data.
    char byte = 0;
    ASSERT_TRUE(peer_.Send("!"));
    ASSERT_TRUE(peer_.NearReadable());
    EXPECT_EQ(NVX_recv(peer_.near_end(), &byte, 1, 0), 1);
}

TEST_F(StreamLifecycleTest, BufferResizeLimitsAndTheCurrentSize) {
    Open(1000, 1000);
    ASSERT_EQ(NVXS_fputs("abc", write_), 3);
    struct Case {
        SocketStream* stream;
        uint64_t size;
        int32_t result;
    };
    // The size 511 lies one below the smallest accepted, 512, and 0x80000000 one above the largest
    // 32-bit signed value. The present size of 1000 succeeds without doing anything. A read stream
    // is refused even sizes that a write stream accepts.
    for (Case c : {Case{write_, 511, -1}, Case{write_, 1000, 0}, Case{write_, 0, -1},
                   Case{write_, 0x80000000ull, -1}, Case{write_, UINT64_MAX, -1},
                   Case{read_, 512, -1}, Case{read_, 4096, -1}}) {
        EXPECT_EQ(NVXS_SetBufferSize(c.stream, c.size), c.result) << c.size;
    }
    EXPECT_TRUE(Traffic::drains.empty()) << "nothing is sent for a refused or unchanged size";
    EXPECT_EQ(PendingBytes(write_), 3u);
    EXPECT_TRUE(peer_.Quiet(50));
}

TEST_F(StreamLifecycleTest, BufferResizeSendsPendingBytesFirstAndFreesTheWholeNewSize) {
    Open(1000, 1000);
    ASSERT_EQ(NVXS_fputs("abc", write_), 3);
    // The pending bytes belong to the old buffer, so they are sent before it is replaced, and the
    // new one starts out empty.
    ASSERT_EQ(NVXS_SetBufferSize(write_, 512), 0);
    EXPECT_EQ(peer_.Receive(3), "abc");
    EXPECT_EQ(PendingBytes(write_), 0u);
    EXPECT_EQ(FreeSpace(write_), 512u);
    // The new size governs: 513 bytes send one full block of 512.
    std::string data(513, 'z');
    ASSERT_EQ(NVXS_fwrite(data.data(), 1, data.size(), write_), 513u);
    EXPECT_EQ(peer_.Receive(512).size(), 512u);
    EXPECT_TRUE(peer_.Quiet(50));
    // Replacing a separate buffer releases it (the leak checker watches).
    ASSERT_EQ(NVXS_SetBufferSize(write_, 70000), 0);
    // This is the 513th byte from the write above, which stayed in the buffer until the second
    // resize pushed it out.
    EXPECT_EQ(peer_.Receive(1), "z");
    EXPECT_EQ(FreeSpace(write_), 70000u);
}

TEST_F(StreamLifecycleTest, BufferResizeWithoutMemoryKeepsTheOldBuffer) {
    Open(1000, 1000);
    ASSERT_EQ(NVXS_fputs("abc", write_), 3);
    nvx::testing::FailAllocation(1);
    EXPECT_EQ(NVXS_SetBufferSize(write_, 2048), -1);
    nvx::testing::FailAllocation(0);
    // The pending bytes go out before the new buffer is requested, so they arrive although the
    // resize fails. The old buffer stays in use with all its 1000 bytes free, and the stream is
    // not marked as failed.
    EXPECT_EQ(peer_.Receive(3), "abc");
    EXPECT_EQ(FreeSpace(write_), 1000u);
    EXPECT_EQ(NVXS_feof(write_), 0);
}

TEST_F(StreamLifecycleTest, BufferResizeRefusesAFailedStream) {
    Open(1000, 1000);
    // The close returns 0 because no error was recorded, yet it leaves the stream failed, and that
    // is what the resize refuses.
    ASSERT_EQ(NVXS_fclose(write_), 0);
    EXPECT_EQ(NVXS_SetBufferSize(write_, 4096), -1);
}

TEST_F(StreamLifecycleTest, WritabilityProbeOnAHealthySocket) {
    Open();
    EXPECT_EQ(NVXS_IsWritable(write_), 1);
    // Both streams share one socket, so the probe gives the same answer through the read stream.
    EXPECT_EQ(NVXS_IsWritable(read_), 1);
    EXPECT_EQ(NVXS_feof(write_), 0);
}

TEST_F(StreamLifecycleTest, WritabilityProbeAnswersZeroForAFailedStreamWithoutAsking) {
    Open();
    ASSERT_EQ(NVXS_fclose(read_), 0);  // fails the read stream; the socket is healthy
    EXPECT_EQ(NVXS_IsWritable(read_), 0);
    EXPECT_EQ(NVXS_IsWritable(write_), 1);
    // The close marked the stream as failed without recording a code, and the probe that answered
    // 0 adds none.
    EXPECT_EQ(NVXS_GetError(read_), 0);
}

TEST_F(StreamLifecycleTest, WritabilityProbeFailsTheStreamOnUrgentDataWithoutACode) {
    Open();
    ASSERT_TRUE(peer_.SendUrgent('!'));
    ASSERT_TRUE(peer_.NearHasException());
    EXPECT_EQ(NVXS_IsWritable(write_), 0);
    EXPECT_EQ(NVXS_feof(write_), -1);
    EXPECT_EQ(NVXS_GetError(write_), 0);
    EXPECT_EQ(NVXS_feof(read_), 0) << "the flag belongs to the stream probed";
    EXPECT_EQ(NVXS_fclose(write_), 0) << "a failure without a code closes cleanly";
}

TEST_F(StreamLifecycleTest, TheFirstRecordedErrorStays) {
    Open();
    struct Case {
        int32_t first, second, kept;
    };
    // A first code of 0 is stored as 9999, so it still counts as recorded and the later 104 cannot
    // replace it. The codes -1 and 104 are kept as they are.
    for (Case c : {Case{0, 104, 9999}, Case{-1, 0, -1}, Case{104, 110, 104}}) {
        // Each round needs a stream without a recorded error, so it makes its own and releases it,
        // leaving the fixture's streams alone.
        SocketStream* s = CreateStream(context_, 16, kStreamRead);
        ASSERT_NE(s, nullptr);
        RecordError(s, c.first);
        EXPECT_EQ(s->failed, 1);
        RecordError(s, c.second);
        EXPECT_EQ(NVXS_GetError(s), c.kept);
        EXPECT_EQ(NVXS_feof(s), -1);
        ReleaseStream(s);
    }
}

TEST_F(StreamLifecycleTest, TimeoutReadsBackAsSet) {
    Open();
    for (uint32_t ms : {1500u, 0u, UINT32_MAX}) {
        // The starting value 7 is none of the values set, so a getter that wrote nothing would be
        // noticed.
        uint32_t got = 7;
        EXPECT_EQ(NVXS_SetTimeout(read_, ms), 0);
        EXPECT_EQ(NVXS_GetTimeout(read_, &got), 0);
        EXPECT_EQ(got, ms);
    }
}

}  // namespace
}  // namespace nvx::test
