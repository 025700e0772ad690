// The calling thread's last socket or name-service error, as Winsock keeps it.
#include <cerrno>
#include <climits>

#include "frame/platform.h"
#include "frame/posix/fail.h"

namespace nvx::os {
namespace {
thread_local int t_last_error = 0;
}  // namespace

int LastError() {
    return t_last_error;
}
void SetLastError(int code) {
    t_last_error = code;
}

namespace posix {

int FailFromErrno() {
    return FailWith(errno);
}

int FailWith(int code) {
    t_last_error = code;
    return -1;
}

NVX_SOCKET FailSocketWith(int code) {
    t_last_error = code;
    return NVX_INVALID_SOCKET;
}

int FdOf(NVX_SOCKET s) {
    if (s > static_cast<NVX_SOCKET>(INT_MAX)) return FailWith(EBADF);
    return static_cast<int>(s);
}

}  // namespace posix
}  // namespace nvx::os
