// Winsock's select over the library's sets: each set is rewritten to its ready
// sockets and the result counts them per set. The count argument is ignored.
#include "frame/library.h"
#include "frame/platform.h"
#include "nvx.h"

extern "C" NVX_API int NVX_select(int count, NVX_fd_set* rd, NVX_fd_set* wr, NVX_fd_set* ex,
                                  const struct timeval* timeout) {
    if (!nvx::IsStarted()) return -1;
    return nvx::os::Select(count, rd, wr, ex, timeout);
}
