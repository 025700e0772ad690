// IPv4 addresses as text, parsed and formatted by the library itself so that every
// platform accepts and produces the same texts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nvx {

inline constexpr uint32_t kInetNone = 0xFFFFFFFFu;

// Parses "a.b.c.d", "a.b.c", "a.b" or "a", each part decimal, octal (leading 0) or
// hexadecimal (leading 0x); the last part fills the bytes that remain. Returns the
// address in network byte order, or all ones for anything else, for a null or empty
// text, and for texts with anything before or after the address.
uint32_t ParseInetAddr(const char* text);

// Writes the dotted text of an address (network byte order), cut to size - 1
// characters and terminated. Size 0 writes nothing.
void FormatInetAddr(uint32_t addr_net, char* buf, size_t size);

}  // namespace nvx
