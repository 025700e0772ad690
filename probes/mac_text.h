// MAC addresses and byte strings as text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nvx {

constexpr size_t kMacBytes = 6;
constexpr size_t kMacTextSize = 18;  // "00-1B-2C-3D-4E-5F" and its terminator

// Writes the six bytes as upper-case hex pairs joined by '-' into buf (at least
// kMacTextSize bytes). Returns buf.
char* MacToText(char* buf, const uint8_t* mac);
// Writes 2 * count upper-case hex digits, high half first, and a terminator.
void BytesToHex(char* buf, const uint8_t* bytes, size_t count);
// True when all count bytes are 0 (also for a count of 0).
bool IsAllZero(const uint8_t* bytes, size_t count);

}  // namespace nvx
