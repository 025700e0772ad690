// Byte-order conversion without knowing the host's byte order: the value is written
// byte by byte, most significant first, and read back as it lies in memory.
#pragma once

#include <cstdint>
#include <cstring>

namespace nvx {

inline uint32_t HostToNet32(uint32_t v) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    uint32_t out;
    std::memcpy(&out, bytes, sizeof out);
    return out;
}

inline uint16_t HostToNet16(uint16_t v) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    uint16_t out;
    std::memcpy(&out, bytes, sizeof out);
    return out;
}

// The conversion is its own inverse.
inline uint32_t NetToHost32(uint32_t v) {
    return HostToNet32(v);
}
inline uint16_t NetToHost16(uint16_t v) {
    return HostToNet16(v);
}

}  // namespace nvx
