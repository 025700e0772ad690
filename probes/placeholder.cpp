#include "probes/placeholder.h"

#include <cstring>

namespace nvx {

bool IsPlaceholderAddr(uint32_t addr_net) {
    static const uint8_t kDeviceBytes[4] = {192, 0, 0, 192};
    uint32_t device_net;
    std::memcpy(&device_net, kDeviceBytes, sizeof device_net);
    return addr_net == 0 || addr_net == device_net;
}

}  // namespace nvx
