// Host names as hash keys, letter case ignored (ASCII only, as the cache compares
// them). Both the hash and the comparison take eight bytes at a time: a cache hit
// is mostly this work.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nvx {

struct NameKey {
    const char* text = nullptr;
    size_t length = 0;
    uint64_t hash = 0;
};

NameKey MakeNameKey(const char* text);
// Equality of two texts of the given lengths without regard to ASCII letter case.
bool SameNameIgnoringCase(const char* a, size_t a_length, const char* b, size_t b_length);
// Mixes the bits of a key into a hash whose low bits are all usable.
uint64_t MixHash(uint64_t h);

}  // namespace nvx
