// Linux's sockets need no start: whatever version is asked for is granted.
#include "frame/platform.h"

namespace nvx::os {

int StartSockets(uint8_t major, uint8_t minor, uint16_t* granted) {
    if (granted) *granted = static_cast<uint16_t>(major | (minor << 8));
    return 0;
}

int StopSockets() {
    return 0;
}

}  // namespace nvx::os
