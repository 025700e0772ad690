// Character tests for address texts. Locale-independent and byte-exact: a byte above
// 127 is never a digit or a letter, whatever the signedness of char.
#pragma once

#include <cstddef>

namespace nvx {

constexpr bool IsDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The value 0-15 of a hexadecimal digit, or -1 for any other character.
constexpr int HexDigitValue(char c) {
    if (IsDecimalDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr bool IsHexDigit(char c) {
    return HexDigitValue(c) >= 0;
}

// The length of a text, counting at most limit characters (reads no further).
inline size_t BoundedLength(const char* text, size_t limit) {
    size_t n = 0;
    while (n < limit && text[n] != '\0') ++n;
    return n;
}

}  // namespace nvx
