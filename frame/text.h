// Small text helpers shared by the portable code. ASCII only, byte-exact and
// independent of the C locale, so that a method name, a switch word or an address
// means the same everywhere: a byte above 127 is never a digit or a letter, whatever
// the signedness of char.
#pragma once

#include <cstddef>

namespace nvx {

constexpr bool IsDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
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

// True when both texts are equal without regard to ASCII letter case. A null text
// equals nothing, not even another null.
bool EqualsNoCase(const char* a, const char* b);

}  // namespace nvx
