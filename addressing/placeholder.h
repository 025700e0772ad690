// The placeholder addresses behind which a device is reached by its MAC address:
// 0.0.0.0 and 192.0.0.192. The name look-ups refuse them and the send path hands
// them to the device route.
#pragma once

#include <cstdint>

namespace nvx {

// True for a placeholder address (network byte order).
bool IsPlaceholderAddr(uint32_t addr_net);
// True for a text that is exactly the dotted form of a placeholder.
bool IsPlaceholderText(const char* text);

}  // namespace nvx
