#include "streams/stream_read.h"

#include <cstring>

#include "frame/platform.h"
#include "streams/stream_record.h"
#include "streams/stream_wait.h"

namespace nvx {
namespace {

bool IsReadStream(const SocketStream* stream) {
    return stream && stream->direction == kStreamRead;
}

// Copies up to count unread bytes to dest and consumes them: the number copied.
uint64_t TakeUnread(SocketStream* stream, unsigned char* dest, uint64_t count) {
    uint64_t n = UnreadBytes(stream);
    if (n > count) n = count;
    std::memcpy(dest, stream->get, n);
    stream->get += n;
    return n;
}

}  // namespace

void SocketFill(SocketStream* stream) {
    NVX_SOCKET s = stream->context->socket;
    // The code recorded must come from this refill: a time-out or an orderly close
    // sets none, and an older code of this thread would be taken for its cause.
    os::SetLastError(0);
    if (stream->timeout != 0 && WaitReadable(s, stream->timeout) <= 0) {
        RecordError(stream, NVX_getlasterror());
        return;
    }
    int n = NVX_recv(s, stream->buffer, static_cast<int>(stream->size), 0);
    if (n <= 0) {
        RecordError(stream, NVX_getlasterror());
        return;
    }
    stream->get = stream->buffer;
    stream->put = stream->limit = stream->buffer + n;
}

int32_t StreamRead(void* dest, uint64_t count, SocketStream* stream) {
    if (count == 0 || stream->failed || stream->direction != kStreamRead) return 0;
    auto* out = static_cast<unsigned char*>(dest);
    if (count <= UnreadBytes(stream)) {
        std::memcpy(out, stream->get, count);
        stream->get += count;
        return static_cast<int32_t>(count);
    }
    uint64_t taken = 0;
    for (;;) {
        taken += TakeUnread(stream, out + taken, count - taken);
        if (taken == count || stream->failed) return static_cast<int32_t>(taken);
        stream->fill(stream);
    }
}

}  // namespace nvx

using nvx::IsReadStream;

extern "C" NVX_API uint64_t NVXS_fread(void* dest, uint64_t size, uint64_t count,
                                       SocketStream* stream) {
    if (size == 0 || count == 0 || !IsReadStream(stream)) return 0;
    if (count > nvx::kMaxRequest / size) return 0;
    int32_t got = nvx::StreamRead(dest, size * count, stream);
    return static_cast<uint64_t>(got) / size;
}

extern "C" NVX_API int32_t NVXS_getc(SocketStream* stream) {
    if (!IsReadStream(stream)) return -1;
    if (nvx::UnreadBytes(stream) == 0) {
        if (stream->failed) return -1;
        stream->fill(stream);
        if (nvx::UnreadBytes(stream) == 0) return -1;
    }
    return *stream->get++;
}

extern "C" NVX_API char* NVXS_fgets(char* dest, int32_t size, SocketStream* stream) {
    if (size < 1 || !dest || !IsReadStream(stream)) return nullptr;
    auto remaining = static_cast<uint64_t>(size - 1);
    auto* out = reinterpret_cast<unsigned char*>(dest);
    while (remaining > 0) {
        if (nvx::UnreadBytes(stream) == 0) {
            if (stream->failed) break;
            stream->fill(stream);
            if (nvx::UnreadBytes(stream) == 0) break;
        }
        uint64_t n = nvx::UnreadBytes(stream);
        if (n > remaining) n = remaining;
        // The line ends with its line feed, which is kept; no other byte ends it.
        const void* lf = std::memchr(stream->get, '\n', n);
        if (lf) n = static_cast<uint64_t>(static_cast<const unsigned char*>(lf) - stream->get) + 1;
        std::memcpy(out, stream->get, n);
        stream->get += n;
        out += n;
        remaining -= n;
        if (lf) break;
    }
    if (out == reinterpret_cast<unsigned char*>(dest) && size > 1) return nullptr;
    *out = 0;
    return dest;
}

extern "C" NVX_API int32_t NVXS_feof(const SocketStream* stream) {
    return !stream || stream->failed ? -1 : 0;
}
