#include "streams/stream_write.h"

#include <cstring>

#include "frame/platform.h"
#include "streams/stream_record.h"

namespace nvx {
namespace {

bool IsWriteStream(const SocketStream* stream) {
    return stream && stream->direction == kStreamWrite;
}

// Copies as many of count bytes as fit the free space: the number copied.
uint64_t PutFitting(SocketStream* stream, const unsigned char* data, uint64_t count) {
    uint64_t n = FreeSpace(stream);
    if (n > count) n = count;
    std::memcpy(stream->put, data, n);
    stream->put += n;
    return n;
}

}  // namespace

void SocketDrain(SocketStream* stream, int32_t /*closing*/) {
    uint64_t pending = PendingBytes(stream);
    if (pending == 0) return;
    os::SetLastError(0);
    int sent = NVX_send(stream->context->socket, stream->buffer, static_cast<int>(pending), 0);
    // A send that stops part-way has lost the connection: the rest of the block did not
    // go out, so the block is not written.
    if (sent <= 0 || static_cast<uint64_t>(sent) < pending) {
        RecordError(stream, NVX_getlasterror());
        return;
    }
    stream->put = stream->buffer;
}

int32_t StreamWrite(const void* data, uint64_t count, SocketStream* stream) {
    if (stream->failed || stream->direction != kStreamWrite) return 0;
    if (count == 0 || count > kMaxRequest) return 0;
    auto* in = static_cast<const unsigned char*>(data);
    if (count <= FreeSpace(stream)) {
        std::memcpy(stream->put, in, count);
        stream->put += count;
        return static_cast<int32_t>(count);
    }
    uint64_t taken = 0;
    for (;;) {
        if (stream->failed) return static_cast<int32_t>(taken);
        taken += PutFitting(stream, in + taken, count - taken);
        if (taken == count) return static_cast<int32_t>(taken);
        stream->drain(stream, 0);
    }
}

}  // namespace nvx

using nvx::IsWriteStream;

extern "C" NVX_API uint64_t NVXS_fwrite(const void* data, uint64_t size, uint64_t count,
                                        SocketStream* stream) {
    if (size == 0 || count == 0 || !IsWriteStream(stream)) return 0;
    if (count > nvx::kMaxRequest / size) return 0;
    int32_t taken = nvx::StreamWrite(data, size * count, stream);
    return static_cast<uint64_t>(taken) / size;
}

extern "C" NVX_API int32_t NVXS_fputs(const char* text, SocketStream* stream) {
    if (!text || !IsWriteStream(stream)) return 0;
    return nvx::StreamWrite(text, std::strlen(text), stream);
}

extern "C" NVX_API int32_t NVXS_fputc(int32_t value, SocketStream* stream) {
    if (!stream) return -1;
    auto byte = static_cast<unsigned char>(value & 0xFF);
    if (nvx::FreeSpace(stream) == 0) {
        if (stream->failed || stream->direction != nvx::kStreamWrite) return -1;
        stream->drain(stream, 0);
        if (nvx::FreeSpace(stream) == 0) return -1;
    }
    *stream->put++ = byte;
    return byte;
}

namespace nvx {

bool FlushStream(SocketStream* stream) {
    if (!stream || stream->failed || stream->direction != kStreamWrite) return true;
    stream->drain(stream, 0);
    return !stream->failed;
}

bool CloseStream(SocketStream* stream) {
    if (!stream) return false;
    if (!stream->closed) {
        if (stream->direction == kStreamWrite && !stream->failed) stream->drain(stream, 1);
        stream->closed = 1;
        stream->failed = 1;
        if (stream->direction == kStreamRead) {
            stream->limit = stream->get;
            stream->put = stream->limit;  // the read stream never offers room
        } else {
            stream->limit = stream->put;
            stream->get = stream->limit;  // nor the write stream a byte
        }
    }
    return stream->error == 0;
}

}  // namespace nvx

extern "C" NVX_API int32_t NVXS_fflush(SocketStream* stream) {
    return nvx::FlushStream(stream) ? 0 : -1;
}

extern "C" NVX_API int32_t NVXS_fclose(SocketStream* stream) {
    return nvx::CloseStream(stream) ? 0 : -1;
}
