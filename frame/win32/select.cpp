// select over the library's sets, which have Winsock's own layout.
//
// Winsock's select is the model the library's select follows, so little is added:
// the caller's sets are copied before the wait, so that one set passed as two is
// read whole before any is rewritten; time-outs of any length are split into waits
// that every Winsock (and Wine) takes; negative time-out fields and an all-empty
// call are refused, as on every platform the library runs on.
#include <cstring>

#include "frame/win32/winsys.h"

namespace nvx::os {
namespace {

// Longest single wait in milliseconds: its microseconds still fit a 32-bit long.
constexpr int64_t kChunkMs = 2147483LL * 1000;

struct Sets {
    NVX_fd_set* caller[3];
    fd_set wanted[3];
};

// Copies the caller's sets; false when a count is out of range or all are empty.
bool ReadSets(Sets& sets) {
    uint32_t total = 0;
    for (int i = 0; i < 3; ++i) {
        FD_ZERO(&sets.wanted[i]);
        const NVX_fd_set* set = sets.caller[i];
        if (!set) continue;
        if (set->fd_count > NVX_FD_SETSIZE) return false;
        std::memcpy(&sets.wanted[i], set, sizeof(fd_set));
        total += set->fd_count;
    }
    return total > 0;
}

int WaitOnce(const Sets& sets, fd_set (&ready)[3], timeval* tv) {
    fd_set* args[3] = {};
    for (int i = 0; i < 3; ++i) {
        ready[i] = sets.wanted[i];
        if (sets.caller[i]) args[i] = &ready[i];
    }
    return select(0, args[0], args[1], args[2], tv);
}

void WriteSets(const Sets& sets, const fd_set (&ready)[3]) {
    for (int i = 0; i < 3; ++i) {
        if (sets.caller[i]) std::memcpy(sets.caller[i], &ready[i], sizeof(fd_set));
    }
}

}  // namespace

int SelectMs(NVX_fd_set* rd, NVX_fd_set* wr, NVX_fd_set* ex, int64_t timeout_ms) {
    Sets sets = {{rd, wr, ex}, {}};
    if (timeout_ms < -1 || !ReadSets(sets)) {
        return win32::FailWith(WSAEINVAL);
    }
    fd_set ready[3];
    if (timeout_ms < 0) {
        const int rc = WaitOnce(sets, ready, nullptr);
        if (rc >= 0) WriteSets(sets, ready);
        return rc;
    }
    int64_t remaining = timeout_ms;
    for (;;) {
        const int64_t step = remaining < kChunkMs ? remaining : kChunkMs;
        timeval tv;
        tv.tv_sec = static_cast<long>(step / 1000);
        tv.tv_usec = static_cast<long>((step % 1000) * 1000);
        const int rc = WaitOnce(sets, ready, &tv);
        remaining -= step;
        if (rc != 0 || remaining <= 0) {
            if (rc >= 0) WriteSets(sets, ready);
            return rc;
        }
    }
}

int Select(int /*count*/, NVX_fd_set* rd, NVX_fd_set* wr, NVX_fd_set* ex,
           const struct timeval* tv) {
    if (!tv) return SelectMs(rd, wr, ex, -1);
    if (tv->tv_sec < 0 || tv->tv_usec < 0) {
        return win32::FailWith(WSAEINVAL);
    }
    const int64_t micros = static_cast<int64_t>(tv->tv_sec) * 1000000 + tv->tv_usec;
    return SelectMs(rd, wr, ex, (micros + 999) / 1000);
}

}  // namespace nvx::os
