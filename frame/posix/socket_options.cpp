// Socket options. A length too small for the option's value fails as on Windows,
// instead of Linux's silent cut.
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "frame/platform.h"
#include "frame/posix/fail.h"
#include "frame/posix/socket_state.h"

namespace nvx::os {
namespace {

using posix::FailFromErrno;
using posix::FailWith;

// Large enough for every option value the library or its callers read.
constexpr int kOptionRoom = 256;

bool IsPendingError(int level, int option) {
    return level == SOL_SOCKET && option == SO_ERROR;
}

// Reading the pending error clears it in the kernel; a reset must not be forgotten.
void NotePendingError(int fd, const void* value, int len) {
    int error = 0;
    if (len < static_cast<int>(sizeof error)) return;
    std::memcpy(&error, value, sizeof error);
    if (error == ECONNRESET) posix::AddMark(fd, posix::kWasReset);
}

// Reads the value whole into room of our own, so that its true length is known.
int GetWhole(int fd, int level, int option, void* value, int* len) {
    unsigned char room[kOptionRoom];
    socklen_t size = sizeof room;
    if (getsockopt(fd, level, option, room, &size) != 0) return FailFromErrno();
    if (static_cast<int>(size) > *len) return FailWith(EFAULT);
    std::memcpy(value, room, size);
    *len = static_cast<int>(size);
    return 0;
}

}  // namespace

int GetSockOpt(NVX_SOCKET s, int level, int option, void* value, int* len) {
    const int fd = posix::FdOf(s);
    if (fd < 0) return -1;
    if (!value || !len || *len < 0) return FailWith(EFAULT);
    // Checked before the call, which would clear the error it reads.
    if (IsPendingError(level, option) && *len < static_cast<int>(sizeof(int))) {
        return FailWith(EFAULT);
    }
    if (*len < kOptionRoom) {
        if (GetWhole(fd, level, option, value, len) != 0) return -1;
    } else {
        socklen_t size = static_cast<socklen_t>(*len);
        if (getsockopt(fd, level, option, value, &size) != 0) return FailFromErrno();
        *len = static_cast<int>(size);
    }
    if (IsPendingError(level, option)) NotePendingError(fd, value, *len);
    return 0;
}

int SetSockOpt(NVX_SOCKET s, int level, int option, const void* value, int len) {
    const int fd = posix::FdOf(s);
    if (fd < 0) return -1;
    if (len < 0) return FailWith(EFAULT);
    return setsockopt(fd, level, option, value, static_cast<socklen_t>(len)) == 0 ? 0
                                                                                  : FailFromErrno();
}

}  // namespace nvx::os
