// Winsock's select over the library's count-and-array sets, built on poll() so that
// any descriptor number works.
//
// As Winsock does: every set is read before any is rewritten (one set may be passed
// as two), each set is rewritten to hold its ready sockets in order, and the result
// counts them per set. The exception set means urgent data or a failed connect; a
// socket whose connect failed is neither readable nor writable.
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <climits>

#include "frame/platform.h"
#include "frame/posix/fail.h"
#include "frame/posix/socket_state.h"
#include "frame/posix/wait.h"

namespace nvx::os {
namespace {

using posix::FailWith;

enum SetKind : uint8_t { kRead, kWrite, kExcept, kSetKinds };
constexpr size_t kMaxWatched = kSetKinds * NVX_FD_SETSIZE;
constexpr short kEventsOf[kSetKinds] = {POLLIN, POLLOUT, POLLPRI};

struct Watch {
    NVX_fd_set* sets[kSetKinds];
    size_t used = 0;
    NVX_SOCKET handle[kMaxWatched];
    SetKind kind[kMaxWatched];
    bool ready[kMaxWatched];
    struct pollfd fds[kMaxWatched];
};

// Copies every set in before anything is written back.
int ReadSets(Watch& w) {
    for (uint8_t k = 0; k < kSetKinds; ++k) {
        const NVX_fd_set* set = w.sets[k];
        if (!set) continue;
        if (set->fd_count > NVX_FD_SETSIZE) return FailWith(EINVAL);
        for (uint32_t i = 0; i < set->fd_count; ++i) {
            const NVX_SOCKET s = set->fd_array[i];
            if (s > static_cast<NVX_SOCKET>(INT_MAX)) return FailWith(EBADF);
            w.handle[w.used] = s;
            w.kind[w.used] = static_cast<SetKind>(k);
            w.fds[w.used] = pollfd{static_cast<int>(s), kEventsOf[k], 0};
            ++w.used;
        }
    }
    // Winsock refuses a wait on nothing.
    return w.used ? 0 : FailWith(EINVAL);
}

// With SO_OOBINLINE urgent data is ordinary readable data (Linux still flags it).
bool UrgentDataInline(int fd) {
    int on = 0;
    socklen_t size = sizeof on;
    return getsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &on, &size) == 0 && on;
}

// Whether the poll events count as ready for Winsock in the entry's set.
bool IsReady(SetKind kind, int fd, short revents) {
    bool connect_failed = false;
    if (posix::MarksOf(fd) & posix::kConnecting) {
        connect_failed = (revents & (POLLERR | POLLHUP)) != 0;
        if (!connect_failed && (revents & (POLLIN | POLLOUT))) {
            posix::RemoveMark(fd, posix::kConnecting);
        }
    }
    switch (kind) {
        case kRead:
            return !connect_failed && (revents & (POLLIN | POLLERR | POLLHUP));
        case kWrite:
            return !connect_failed && (revents & POLLOUT);
        default:
            return connect_failed || ((revents & POLLPRI) && !UrgentDataInline(fd));
    }
}

// Marks the ready entries; -1 when a descriptor is not open. Events that Winsock
// would not report stay as they are (the kernel keeps them up), so their entries are
// taken out of the wait rather than waking it again and again.
int Judge(Watch& w) {
    int total = 0;
    for (size_t i = 0; i < w.used; ++i) {
        const short revents = w.fds[i].revents;
        w.ready[i] = false;
        if (!revents) continue;
        if (revents & POLLNVAL) return FailWith(EBADF);
        w.ready[i] = IsReady(w.kind[i], w.fds[i].fd, revents);
        total += w.ready[i];
    }
    if (total == 0) {
        for (size_t i = 0; i < w.used; ++i) {
            if (w.fds[i].revents) w.fds[i].fd = -1;
        }
    }
    return total;
}

void WriteBack(Watch& w) {
    for (uint8_t k = 0; k < kSetKinds; ++k) {
        NVX_fd_set* set = w.sets[k];
        if (!set) continue;
        uint32_t count = 0;
        for (size_t i = 0; i < w.used; ++i) {
            if (w.kind[i] == k && w.ready[i]) set->fd_array[count++] = w.handle[i];
        }
        set->fd_count = count;
    }
}

int SelectUntil(NVX_fd_set* rd, NVX_fd_set* wr, NVX_fd_set* ex, const posix::Deadline& deadline) {
    Watch w;  // left uninitialised: only the used entries are ever read
    w.sets[kRead] = rd;
    w.sets[kWrite] = wr;
    w.sets[kExcept] = ex;
    if (ReadSets(w) != 0) return -1;
    for (;;) {
        const int n = posix::PollUntil(w.fds, w.used, deadline);
        if (n < 0) return posix::FailFromErrno();
        // After a time-out every revents is 0, so nothing is ready.
        const int total = Judge(w);
        if (total < 0) return -1;
        if (total > 0 || n == 0) {
            WriteBack(w);
            return total;
        }
    }
}

// Milliseconds in 64 bits, microseconds rounded up; -1 for a negative field.
int64_t TimevalToMs(const struct timeval& tv) {
    if (tv.tv_sec < 0 || tv.tv_usec < 0) return -1;
    const int64_t sec = tv.tv_sec;
    const int64_t usec = tv.tv_usec;
    if (sec > INT64_MAX / 1000 - 1) return INT64_MAX;
    const int64_t ms = usec / 1000 + (usec % 1000 != 0);
    return ms > INT64_MAX - sec * 1000 ? INT64_MAX : sec * 1000 + ms;
}

}  // namespace

int Select(int /*count*/, NVX_fd_set* rd, NVX_fd_set* wr, NVX_fd_set* ex,
           const struct timeval* tv) {
    if (!tv) return SelectUntil(rd, wr, ex, posix::Deadline::Forever());
    const int64_t ms = TimevalToMs(*tv);
    if (ms < 0) return FailWith(EINVAL);
    return SelectUntil(rd, wr, ex, posix::Deadline::After(ms));
}

int SelectMs(NVX_fd_set* rd, NVX_fd_set* wr, NVX_fd_set* ex, int64_t timeout_ms) {
    if (timeout_ms < -1) return FailWith(EINVAL);
    const posix::Deadline deadline =
        timeout_ms < 0 ? posix::Deadline::Forever() : posix::Deadline::After(timeout_ms);
    return SelectUntil(rd, wr, ex, deadline);
}

}  // namespace nvx::os
