#include "streams/stream_record.h"

#include "frame/alloc.h"
#include "streams/stream_read.h"
#include "streams/stream_write.h"

namespace nvx {
namespace {

// The operation a direction does not have: a read stream sends nothing and a write
// stream receives nothing.
void NoFill(SocketStream* /*stream*/) {}
void NoDrain(SocketStream* /*stream*/, int32_t /*closing*/) {}

}  // namespace

unsigned char* OwnStorage(SocketStream* stream) {
    return reinterpret_cast<unsigned char*>(stream + 1);
}

SocketStream* CreateStream(StreamContext* context, int32_t size, int32_t direction) {
    if (size < 1) return nullptr;
    void* block = Allocate(sizeof(SocketStream) + static_cast<size_t>(size));
    if (!block) return nullptr;
    auto* stream = static_cast<SocketStream*>(block);
    *stream = SocketStream{};
    stream->context = context;
    stream->direction = direction;
    stream->size = static_cast<uint64_t>(size);
    stream->buffer = OwnStorage(stream);
    if (direction == kStreamRead) {
        stream->fill = SocketFill;
        stream->drain = NoDrain;
        stream->get = stream->put = stream->limit = stream->buffer;
    } else {
        stream->fill = NoFill;
        stream->drain = SocketDrain;
        stream->put = stream->buffer;
        stream->get = stream->limit = stream->buffer + size;
    }
    return stream;
}

void ReleaseStream(SocketStream* stream) {
    if (!stream) return;
    if (stream->buffer != OwnStorage(stream)) Release(stream->buffer);
    Release(stream);
}

void RecordError(SocketStream* stream, int32_t code) {
    if (code == 0) code = kErrorWithoutCode;
    if (stream->error != 0) return;
    stream->error = code;
    stream->failed = 1;
}

}  // namespace nvx

extern "C" NVX_API int32_t NVXS_GetError(const SocketStream* stream) {
    return stream ? stream->error : -1;
}

extern "C" NVX_API int32_t NVXS_GetTimeout(const SocketStream* stream, uint32_t* ms) {
    if (stream && ms) *ms = stream->timeout;
    return 0;
}

extern "C" NVX_API int32_t NVXS_SetTimeout(SocketStream* stream, uint32_t ms) {
    if (stream) stream->timeout = ms;
    return 0;
}
