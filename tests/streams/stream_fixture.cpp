/*
 * Puts counting wrappers into a stream's fill and drain pointers, which then pass each call on to
 * the socket operations. The counters are static, so SetUp clears them for each test, and Open
 * installs the wrappers once the streams exist.
 */
#include "stream_fixture.h"

#include "frame/alloc.h"
#include "streams/stream_read.h"
#include "streams/stream_write.h"

namespace nvx::test {
namespace {

void CountingFill(SocketStream* stream) {
    ++Traffic::fills;
    SocketFill(stream);
}

void CountingDrain(SocketStream* stream, int32_t closing) {
    // Recorded before the drain, which changes the number of pending bytes.
    Traffic::drains.push_back(PendingBytes(stream));
    SocketDrain(stream, closing);
}

}  // namespace

void Traffic::Watch(SocketStream* stream) {
    if (stream->direction == kStreamRead) {
        stream->fill = CountingFill;
    } else {
        stream->drain = CountingDrain;
    }
}

void StreamTest::SetUp() {
    Traffic::Clear();
    nvx::testing::FailAllocation(0);
    StartedLibraryTest::SetUp();
    ASSERT_NE(peer_.Connect(), NVX_INVALID_SOCKET);
}

void StreamTest::TearDown() {
    // Lifts a failure a test left armed before the context is released.
    nvx::testing::FailAllocation(0);
    NVXS_Finish(&context_);
    StartedLibraryTest::TearDown();
}

void StreamTest::Open(int32_t read_size, int32_t write_size) {
    ASSERT_EQ(
        NVXS_Open(peer_.near_end(), read_size, write_size, &context_, &read_, &write_, &params_),
        0);
    Traffic::Watch(read_);
    Traffic::Watch(write_);
}

}  // namespace nvx::test
