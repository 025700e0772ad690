// Winsock has no per-socket filter of ICMP message types (Linux's ICMP_FILTER), so
// there is nothing to switch on. A raw ICMP socket on Windows is handed the
// messages that arrive for the host, and an echo request the host itself sends to a
// remote device never comes back to it; only a probe of one of the host's own
// addresses may see its own request looped back, which the probe's sender rule
// accepts as an answer from that address (it is one: the address is the host's).
//
// Winsock offers no socket filter either (nothing like Linux's SO_ATTACH_FILTER), so
// a raw socket here keeps receiving the replies to other probes; the probes match
// replies themselves and skip them.
#include "frame/platform.h"

namespace nvx::os {

int FilterEchoRequests(NVX_SOCKET) {
    return 0;
}

int FilterEchoReplies(NVX_SOCKET, uint16_t, bool) {
    return 0;
}

}  // namespace nvx::os
