// The record behind a SocketStream handle, its creation and release, and the
// latching of its first error. Both directions share one record type; the
// direction, the fill and drain operations and the three positions tell them apart.
#pragma once

#include <cstdint>

#include "frame/error_codes.h"
#include "nvx.h"

struct SocketStream {
    StreamContext* context;  // back reference: the socket is reached through it
    int32_t direction;       // nvx::kStreamRead or nvx::kStreamWrite
    int32_t failed;          // set by the first error, a failed probe or a close; never cleared
    int32_t closed;
    int32_t error;                       // code of the first recorded error, 0 when none
    uint32_t timeout;                    // milliseconds each refill may wait; 0 waits without limit
    void (*fill)(SocketStream* stream);  // refills an empty read buffer
    void (*drain)(SocketStream* stream, int32_t closing);  // sends pending output
    uint64_t size;
    // Read stream: unread bytes run from get to limit, and put == limit.
    // Write stream: pending bytes run from buffer to put, free space from put to
    // limit, and get == limit.
    unsigned char* get;
    unsigned char* put;
    unsigned char* limit;
    unsigned char* buffer;  // the storage behind the record, or a separate allocation
};

namespace nvx {

inline constexpr int32_t kStreamWrite = 0;
inline constexpr int32_t kStreamRead = 1;
// kErrorWithoutCode (frame/error_codes.h) is recorded for a failure that the socket
// layer gave no code for.
// Counts come back as signed 32-bit numbers, so no single request may exceed this.
inline constexpr uint64_t kMaxRequest = 0x7FFFFFFF;

// A stream record with size bytes of storage behind it, in one allocation; null when
// memory ran out.
SocketStream* CreateStream(StreamContext* context, int32_t size, int32_t direction);
// Releases a separately allocated buffer, then the record with its storage.
void ReleaseStream(SocketStream* stream);
// The storage that came with the record.
unsigned char* OwnStorage(SocketStream* stream);

// Latches an error: the first code stays (0 counts as kErrorWithoutCode) and the
// stream is failed from then on.
void RecordError(SocketStream* stream, int32_t code);

inline uint64_t UnreadBytes(const SocketStream* s) {
    return static_cast<uint64_t>(s->limit - s->get);
}
inline uint64_t FreeSpace(const SocketStream* s) {
    return static_cast<uint64_t>(s->limit - s->put);
}
inline uint64_t PendingBytes(const SocketStream* s) {
    return static_cast<uint64_t>(s->put - s->buffer);
}

}  // namespace nvx
