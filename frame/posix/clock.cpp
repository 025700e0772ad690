// Sleep, the tick count and the calendar clock.
#include <sched.h>
#include <time.h>

#include <cerrno>

#include "frame/platform.h"
#include "frame/posix/wait.h"
#include "frame/seam_store.h"

namespace nvx::os {

void Sleep(uint32_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    struct timespec left {
        static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000
    };
    // A signal cuts nanosleep short; sleep on for the rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Windows' tick count: milliseconds since start-up, cut to 32 bits so that it wraps.
uint32_t RealTickMs() {
    return static_cast<uint32_t>(posix::MonotonicMs());
}

uint64_t MonotonicUs() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
}

int64_t RealCalendarSeconds() {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec);
}

}  // namespace nvx::os
