// The placeholder addresses behind which a device is reached by its MAC address.
#pragma once

#include <cstdint>

namespace nvx {

// True for 0.0.0.0 and 192.0.0.192 (address in network byte order).
bool IsPlaceholderAddr(uint32_t addr_net);

}  // namespace nvx
