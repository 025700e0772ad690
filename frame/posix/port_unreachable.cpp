// Linux never reports an ICMP port-unreachable to an unconnected UDP socket (only
// with IP_RECVERR, which the library never sets): nothing to switch off.
#include "frame/platform.h"

namespace nvx::os {

void IgnorePortUnreachable(NVX_SOCKET /*s*/) {}

}  // namespace nvx::os
