// Resizing the write buffer. Pending output goes out first, so that no byte is lost
// or reordered by the change.
#include "frame/alloc.h"
#include "nvx.h"
#include "streams/stream_record.h"
#include "streams/stream_write.h"

namespace {
constexpr uint64_t kMinBufferSize = 512;
}  // namespace

extern "C" NVX_API int32_t NVXS_SetBufferSize(SocketStream* stream, uint64_t size) {
    if (!stream || stream->direction != nvx::kStreamWrite) return -1;
    // A full buffer goes out in one send of a signed 32-bit length.
    if (size < kMinBufferSize || size > nvx::kMaxRequest) return -1;
    if (stream->failed) return -1;
    if (size == stream->size) return 0;
    if (!nvx::FlushStream(stream)) return -1;
    auto* buffer = static_cast<unsigned char*>(nvx::Allocate(static_cast<size_t>(size)));
    if (!buffer) return -1;
    // The storage that came with the record stays until the record is released.
    if (stream->buffer != nvx::OwnStorage(stream)) nvx::Release(stream->buffer);
    stream->buffer = buffer;
    stream->size = size;
    stream->put = buffer;
    stream->get = stream->limit = buffer + size;
    return 0;
}
