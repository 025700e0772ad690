#include "addressing/happy_eyeballs.h"

#include "frame/platform.h"
#include "frame/portability.h"
#include "sockets/owned_socket.h"

namespace nvx {
namespace {

constexpr int kMaxAttempts = os::kMaxNameAddresses;

// The addresses with the families alternating, beginning with the first's family,
// each family in its own order.
int Interleave(const NetAddress* addrs, int count, NetAddress* out) {
    if (count > kMaxAttempts) count = kMaxAttempts;
    const NetFamily first = count > 0 ? addrs[0].family : NetFamily::kNone;
    int firsts[kMaxAttempts];
    int others[kMaxAttempts];
    int n_first = 0;
    int n_other = 0;
    for (int i = 0; i < count; ++i) {
        (addrs[i].family == first ? firsts[n_first++] : others[n_other++]) = i;
    }
    int n = 0;
    for (int i = 0; i < n_first || i < n_other; ++i) {
        if (i < n_first) out[n++] = addrs[firsts[i]];
        if (i < n_other) out[n++] = addrs[others[i]];
    }
    return n;
}

bool SetBlocking(NVX_SOCKET s, bool blocking) {
    uint32_t on = blocking ? 0 : 1;
    return os::IoctlSocket(s, os::Consts().cmd_fionbio, &on) == 0;
}

// The pending connects of one race, closed when the race ends unless handed over.
class Race {
  public:
    Race(const MethodEntry& row, uint32_t timeout_ms)
        : row_(row), start_(GetTickMs()), timeout_ms_(timeout_ms) {}
    ~Race() {
        for (int i = 0; i < pending_; ++i) CloseOwnedSocket(sockets_[i]);
    }
    Race(const Race&) = delete;
    Race& operator=(const Race&) = delete;

    uint32_t Elapsed() const { return GetTickMs() - start_; }
    bool TimedOut() const { return Elapsed() >= timeout_ms_; }
    int pending() const { return pending_; }
    int error() const { return error_; }

    // Starts a connect to a; a connected socket at once when it connected at once.
    NVX_SOCKET Start(const NetAddress& a) {
        OwnedSocket s(os::Socket(os::NativeFamily(a.family), row_.type, row_.protocol));
        if (!s.ok() || !SetBlocking(s.get(), false)) return Failed();
        os::SockAddrStorage native;
        const int len = os::ToNative(a, &native);
        if (os::Connect(s.get(), native.sa(), len) == 0) return s.Release();
        const int e = os::LastError();
        if (e != os::Consts().err_in_progress && e != os::Consts().err_would_block) {
            return Failed();
        }
        sockets_[pending_++] = s.Release();
        return NVX_INVALID_SOCKET;
    }

    // Waits at most wait_ms for a pending connect to end; the first that connected,
    // else the invalid handle (the failed ones are closed meanwhile).
    NVX_SOCKET Wait(int64_t wait_ms) {
        NVX_fd_set wr{};
        NVX_fd_set ex{};
        for (int i = 0; i < pending_; ++i) {
            wr.fd_array[i] = sockets_[i];
            ex.fd_array[i] = sockets_[i];
        }
        wr.fd_count = ex.fd_count = static_cast<uint32_t>(pending_);
        if (os::SelectMs(nullptr, &wr, &ex, wait_ms) <= 0) return NVX_INVALID_SOCKET;
        for (int i = pending_ - 1; i >= 0; --i) {
            const NVX_SOCKET s = sockets_[i];
            const int e = InSet(s, ex) ? ErrorOf(s, true) : InSet(s, wr) ? ErrorOf(s, false) : -1;
            if (e < 0) continue;
            if (e == 0) return Take(i);
            error_ = e;
            CloseOwnedSocket(Take(i));
        }
        return NVX_INVALID_SOCKET;
    }

  private:
    static bool InSet(NVX_SOCKET s, const NVX_fd_set& set) {
        for (uint32_t i = 0; i < set.fd_count; ++i) {
            if (set.fd_array[i] == s) return true;
        }
        return false;
    }
    // The connect's outcome: 0 connected, else its error (a socket in the exception
    // set failed even when it reports no code).
    static int ErrorOf(NVX_SOCKET s, bool exceptional) {
        int e = 0;
        int len = sizeof e;
        if (os::GetSockOpt(s, os::Consts().sol_socket, os::Consts().so_error, &e, &len) != 0) {
            e = os::LastError();
        }
        if (e == 0 && exceptional) e = os::Consts().err_conn_reset;
        return e;
    }
    NVX_SOCKET Take(int i) {
        const NVX_SOCKET s = sockets_[i];
        sockets_[i] = sockets_[--pending_];
        return s;
    }
    NVX_SOCKET Failed() {
        error_ = os::LastError();
        return NVX_INVALID_SOCKET;
    }

    const MethodEntry& row_;
    const uint32_t start_;
    const uint32_t timeout_ms_;
    NVX_SOCKET sockets_[kMaxAttempts] = {};
    int pending_ = 0;
    int error_ = 0;
};

// The winner, back in blocking mode; the invalid handle when that fails.
NVX_SOCKET Won(NVX_SOCKET s) {
    OwnedSocket held(s);
    if (!SetBlocking(held.get(), true)) return NVX_INVALID_SOCKET;
    return held.Release();
}

}  // namespace

NVX_SOCKET RaceConnect(const MethodEntry& row, const NetAddress* addrs, int count,
                       uint32_t timeout_ms) {
    NetAddress order[kMaxAttempts];
    const int n = Interleave(addrs, count, order);
    Race race(row, timeout_ms);
    int next = 0;
    uint32_t next_start = 0;
    while (!race.TimedOut()) {
        if (next < n && (race.Elapsed() >= next_start || race.pending() == 0)) {
            const NVX_SOCKET s = race.Start(order[next++]);
            if (s != NVX_INVALID_SOCKET) return Won(s);
            next_start = race.Elapsed() + kAttemptDelayMs;
            continue;
        }
        if (race.pending() == 0) break;  // every address tried, every attempt failed
        const uint32_t until = next < n && next_start < timeout_ms ? next_start : timeout_ms;
        const uint32_t elapsed = race.Elapsed();
        const NVX_SOCKET s = race.Wait(until > elapsed ? until - elapsed : 0);
        if (s != NVX_INVALID_SOCKET) return Won(s);
    }
    os::SetLastError(race.pending() > 0 || race.error() == 0 ? os::Consts().err_timed_out
                                                             : race.error());
    return NVX_INVALID_SOCKET;
}

}  // namespace nvx
