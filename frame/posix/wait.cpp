#include "frame/posix/wait.h"

#include <time.h>

#include <cerrno>
#include <climits>

namespace nvx::os::posix {

int64_t MonotonicMs() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

Deadline Deadline::After(int64_t timeout_ms) {
    if (timeout_ms <= 0) return Passed();
    const int64_t now = MonotonicMs();
    if (timeout_ms > INT64_MAX - now) return Forever();
    return Deadline{false, now + timeout_ms};
}

namespace {

// The next single wait: the time left, at most what poll() accepts; -1 for no limit.
int NextWait(const Deadline& deadline) {
    if (deadline.forever) return -1;
    if (deadline.at_ms == 0) return 0;  // the monotonic clock is past 0 from boot on
    const int64_t left = deadline.at_ms - MonotonicMs();
    if (left <= 0) return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

}  // namespace

int PollUntil(struct pollfd* fds, size_t count, const Deadline& deadline) {
    for (;;) {
        const int wait = NextWait(deadline);
        const int n = poll(fds, static_cast<nfds_t>(count), wait);
        if (n > 0) return n;
        if (n < 0 && errno != EINTR) return -1;
        // A slice ended or a signal came: go on while time remains. After a signal the
        // next pass polls once more, with no wait if none is left, for the true state.
        if (n == 0 && (wait == 0 || NextWait(deadline) == 0)) return 0;
    }
}

}  // namespace nvx::os::posix
