// A bounded wait for one readable socket, written once for both platforms: each
// platform file instantiates it with its own struct timeval.
#pragma once

#include "nvx.h"

namespace nvx::tool {

template <class Timeval>
int WaitReadableWith(NVX_SOCKET s, int timeout_ms) {
    NVX_fd_set set;
    NVX_FD_ZERO(&set);
    NVX_FD_SET(s, &set);
    Timeval limit{};
    limit.tv_sec = timeout_ms / 1000;
    limit.tv_usec = (timeout_ms % 1000) * 1000;
    const int ready = NVX_select(0, &set, nullptr, nullptr, &limit);
    return ready < 0 ? -1 : (ready > 0 ? 1 : 0);
}

}  // namespace nvx::tool
