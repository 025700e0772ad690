#include <linux/icmp.h>
#include <sys/socket.h>

#include "frame/platform.h"

namespace nvx::os {

int FilterEchoRequests(NVX_SOCKET s) {
    icmp_filter filter{};
    filter.data = 1u << ICMP_ECHO;  // a set bit drops that type
    return setsockopt(static_cast<int>(s), SOL_RAW, ICMP_FILTER, &filter, sizeof filter) == 0
               ? 0
               : -1;
}

}  // namespace nvx::os
