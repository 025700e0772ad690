#include "sockets/exception_poll.h"

#include "frame/platform.h"

namespace nvx {

bool ExceptionPollPasses(NVX_SOCKET s) {
    NVX_fd_set set;
    set.fd_count = 1;
    set.fd_array[0] = s;
    // The same wait as NVX_select, so any descriptor number works.
    return os::SelectMs(nullptr, nullptr, &set, 0) == 0;
}

}  // namespace nvx
