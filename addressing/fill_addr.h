// Helpers of NVX_FillAddr that tests reach directly.
#pragma once

#include <cstdint>

namespace nvx {

// Converts digits hexadecimal characters of src, two per byte (high half first), into
// dst. Returns dst, or null at the first non-hex character (the terminator included)
// or, after the whole pairs, when digits is odd. Bytes already converted stay written.
uint8_t* HexToBytes(uint8_t* dst, const char* src, int32_t digits);

}  // namespace nvx
