#include "streams/stream_wait.h"

#include "frame/library.h"
#include "frame/platform.h"

namespace nvx {
namespace {

int WaitOne(NVX_SOCKET s, bool readable, int64_t ms) {
    if (!IsStarted()) return -1;
    NVX_fd_set set;
    NVX_FD_ZERO(&set);
    NVX_FD_SET(s, &set);
    return readable ? os::SelectMs(&set, nullptr, nullptr, ms)
                    : os::SelectMs(nullptr, nullptr, &set, ms);
}

}  // namespace

int WaitReadable(NVX_SOCKET s, uint32_t ms) {
    return WaitOne(s, true, ms);
}

int PollExceptional(NVX_SOCKET s) {
    return WaitOne(s, false, 0);
}

}  // namespace nvx
