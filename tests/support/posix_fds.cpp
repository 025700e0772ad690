/*
 * Counts, moves and inspects descriptors and raises their limit; a flag query that fails reads as
 * false.
 */
#include "support/posix_fds.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace nvx::test {

int CountOpenDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int count = 0;
    while (struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    // With three descriptors open before the call, the folder lists four and the result is three.
    return count - 1;  // the folder's own descriptor
}

bool RaiseDescriptorLimit(int n) {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    const rlim_t wanted = static_cast<rlim_t>(n);
    if (limit.rlim_cur >= wanted) return true;
    // The soft limit may not exceed the hard one, so both go up together when n is above the hard
    // limit.
    if (limit.rlim_max < wanted) limit.rlim_max = wanted;  // only root may raise this
    limit.rlim_cur = wanted;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

NVX_SOCKET MoveToDescriptorAtLeast(NVX_SOCKET s, int at_least) {
    const int fd = static_cast<int>(s);
    // Takes the lowest free number from at_least upwards. The copy needs its own close-on-exec
    // flag, as duplicates do not share it.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, at_least);
    close(fd);
    return moved < 0 ? NVX_INVALID_SOCKET : static_cast<NVX_SOCKET>(moved);
}

bool IsCloseOnExec(NVX_SOCKET s) {
    const int flags = fcntl(static_cast<int>(s), F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC);
}

bool IsNonBlocking(NVX_SOCKET s) {
    const int flags = fcntl(static_cast<int>(s), F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK);
}

}  // namespace nvx::test
