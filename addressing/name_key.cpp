#include "addressing/name_key.h"

#include <cstring>

namespace nvx {
namespace {

constexpr uint64_t kEachByte = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;

uint64_t Load8(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// A text shorter than eight bytes as one word, zero-filled. Reads no further.
uint64_t LoadShort(const char* p, size_t n) {
    uint64_t w = 0;
    for (size_t i = 0; i < n; ++i) w |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    return w;
}

// Lower-cases the ASCII capitals among eight bytes; other bytes, those above 127
// included, stay as they are.
uint64_t LowerWord(uint64_t w) {
    const uint64_t seven_bits = w & ~kHighBits;
    const uint64_t above_z = seven_bits + (0x7F - 'Z') * kEachByte;
    const uint64_t from_a = seven_bits + (0x80 - 'A') * kEachByte;
    const uint64_t capital = (from_a ^ above_z) & ~w & kHighBits;
    return w | (capital >> 2);
}

}  // namespace

uint64_t MixHash(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 33);
}

// Texts are taken eight bytes at a time: whole words from the start, then the last
// eight bytes (overlapping the word before), so that every byte is covered and no
// byte past the text is read. Texts shorter than a word are one zero-filled word.
NameKey MakeNameKey(const char* text) {
    NameKey k;
    k.text = text;
    k.length = std::strlen(text);
    const size_t n = k.length;
    uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
    auto add = [&h](uint64_t word) {
        h = (h ^ LowerWord(word)) * 0x100000001b3ULL;
        h ^= h >> 29;
    };
    if (n < 8) {
        add(LoadShort(text, n));
    } else {
        for (size_t at = 0; at + 8 < n; at += 8) add(Load8(text + at));
        add(Load8(text + n - 8));
    }
    k.hash = MixHash(h);
    return k;
}

bool SameNameIgnoringCase(const char* a, size_t a_length, const char* b, size_t b_length) {
    if (a_length != b_length) return false;
    const size_t n = a_length;
    if (n < 8) return LowerWord(LoadShort(a, n)) == LowerWord(LoadShort(b, n));
    for (size_t at = 0; at + 8 < n; at += 8) {
        if (LowerWord(Load8(a + at)) != LowerWord(Load8(b + at))) return false;
    }
    return LowerWord(Load8(a + n - 8)) == LowerWord(Load8(b + n - 8));
}

}  // namespace nvx
