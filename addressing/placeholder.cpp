#include "addressing/placeholder.h"

#include <cstring>

namespace nvx {
namespace {

struct Placeholder {
    uint8_t bytes[4];
    const char* text;
};

constexpr Placeholder kPlaceholders[] = {
    {{0, 0, 0, 0}, "0.0.0.0"},
    {{192, 0, 0, 192}, "192.0.0.192"},
};

}  // namespace

bool IsPlaceholderAddr(uint32_t addr_net) {
    for (const Placeholder& p : kPlaceholders) {
        if (std::memcmp(&addr_net, p.bytes, sizeof p.bytes) == 0) return true;
    }
    return false;
}

bool IsPlaceholderText(const char* text) {
    for (const Placeholder& p : kPlaceholders) {
        if (std::strcmp(text, p.text) == 0) return true;
    }
    return false;
}

}  // namespace nvx
