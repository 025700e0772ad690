// Bounded waits on descriptors that survive signals and any time-out length.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>

namespace nvx::os::posix {

// Milliseconds of the monotonic clock, in 64 bits (never wraps in practice).
int64_t MonotonicMs();

// A point on the monotonic clock to wait until, or no limit at all.
struct Deadline {
    bool forever = true;
    int64_t at_ms = 0;

    static Deadline Forever() { return Deadline{}; }
    // Already passed: one look without waiting (and without reading the clock).
    static Deadline Passed() { return Deadline{false, 0}; }
    // A time-out of any length; one beyond the clock's range counts as no limit.
    static Deadline After(int64_t timeout_ms);
};

// poll() until the deadline. Waits longer than poll() takes are done in several
// waits, and a wait interrupted by a signal resumes with the time that remains.
// Returns poll's result: the ready count, 0 at the deadline, -1 on a real failure.
int PollUntil(struct pollfd* fds, size_t count, const Deadline& deadline);

// The same with a time-out in milliseconds (negative: no limit).
inline int PollWithin(struct pollfd* fds, size_t count, int64_t timeout_ms) {
    return PollUntil(fds, count,
                     timeout_ms < 0 ? Deadline::Forever() : Deadline::After(timeout_ms));
}

}  // namespace nvx::os::posix
