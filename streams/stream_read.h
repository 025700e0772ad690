// Reading: the read stream's refill and the block read behind NVXS_fread.
#pragma once

#include <cstdint>

#include "nvx.h"

namespace nvx {

// Refills an empty read stream with one receive of at most a buffer's worth, waiting
// at most the stream's time-out for data first. A time-out, the end of the data or a
// failure latches the stream's error and leaves it empty.
void SocketFill(SocketStream* stream);

// Copies count bytes to dest, refilling as needed, until all arrived or the stream
// failed: the number of bytes copied. 0 for a failed stream, even with bytes left.
int32_t StreamRead(void* dest, uint64_t count, SocketStream* stream);

}  // namespace nvx
