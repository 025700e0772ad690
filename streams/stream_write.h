// Writing: the block write that every output path goes through, and the write
// stream's drain.
#pragma once

#include <cstdint>

#include "nvx.h"

namespace nvx {

// Sends the pending bytes in one send. Anything short of all of them is a failure:
// the error is latched and the bytes stay pending. closing is not used.
void SocketDrain(SocketStream* stream, int32_t closing);

// Takes count bytes into the buffer, sending each buffer that fills while more bytes
// wait: the number taken (0 for a failed stream, a read stream, or more than
// 2^31-1 bytes). A write that fills the buffer exactly sends nothing.
int32_t StreamWrite(const void* data, uint64_t count, SocketStream* stream);

// Sends the pending bytes of a write stream that has not failed, as NVXS_fflush does:
// false when that send fails. Anything else sends nothing and gives true.
bool FlushStream(SocketStream* stream);

// Closes a stream as NVXS_fclose does: a write stream sends what is pending first,
// then neither kind offers a byte or room again. False for a null stream and for one
// that holds an error.
bool CloseStream(SocketStream* stream);

}  // namespace nvx
