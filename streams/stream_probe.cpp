// The writability probe: a stream whose socket has an exceptional condition pending
// (urgent data, a failed connection) counts as failed from then on.
#include "nvx.h"
#include "streams/stream_record.h"
#include "streams/stream_wait.h"

extern "C" NVX_API int32_t NVXS_IsWritable(SocketStream* stream) {
    if (!stream || stream->failed) return 0;
    if (nvx::PollExceptional(stream->context->socket) == 0) return 1;
    // Failed without a code: the probe is no socket error of the stream's own.
    stream->failed = 1;
    return 0;
}
