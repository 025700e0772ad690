// Formatted output: the engine behind NVXS_fprintf.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "nvx.h"

namespace nvx {

// Writes the format to the write stream: literal text as it stands, each conversion
// held against the engine's limits and formatted for its one argument. The
// characters written, or -1; text written before a failure stays in the stream.
int32_t StreamFormat(SocketStream* stream, const char* format, va_list args);

}  // namespace nvx
