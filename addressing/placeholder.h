// The placeholder addresses behind which a device is reached by its MAC address:
// 0.0.0.0 and 192.0.0.192. The name look-ups refuse them, the send path hands them to
// the device route, and the nvx tool asks for a MAC address with them. Defined here
// alone, so that the tool, which may include this header, keeps no rule of its own.
#pragma once

#include <cstdint>
#include <cstring>

namespace nvx {

struct PlaceholderAddress {
    uint8_t bytes[4];
    const char* text;
};

inline constexpr PlaceholderAddress kPlaceholders[] = {
    {{0, 0, 0, 0}, "0.0.0.0"},
    {{192, 0, 0, 192}, "192.0.0.192"},
};

// True for a placeholder address (network byte order).
inline bool IsPlaceholderAddr(uint32_t addr_net) {
    for (const PlaceholderAddress& p : kPlaceholders)
        if (std::memcmp(&addr_net, p.bytes, sizeof p.bytes) == 0) return true;
    return false;
}

// True for a text that is exactly the dotted form of a placeholder.
inline bool IsPlaceholderText(const char* text) {
    for (const PlaceholderAddress& p : kPlaceholders)
        if (std::strcmp(text, p.text) == 0) return true;
    return false;
}

}  // namespace nvx
