// Socket addresses from an address text, a family and a port: what NVX_FillAddr
// does, for the library's own callers, and its helpers that tests reach directly.
#pragma once

#include <cstdint>

#include "addressing/address_token.h"
#include "frame/sockaddr16.h"

namespace nvx {

// Fills *out for a text (not null), a family and a port as NVX_FillAddr does, without
// its start-up guard: false on failure, *out then holding what was filled so far.
bool FillAddr(const AddressText& text, int family, int port, SockAddr16* out);

// Converts digits hexadecimal characters of src, two per byte (high half first), into
// dst. Returns dst, or null at the first non-hex character (the terminator included)
// or, after the whole pairs, when digits is odd. Bytes already converted stay written.
uint8_t* HexToBytes(uint8_t* dst, const char* src, int32_t digits);

}  // namespace nvx
