// Batches of datagrams: recvmmsg and sendmmsg, so that a relay pays one system call
// per batch rather than one per datagram and receiver.
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>

#include "frame/platform.h"
#include "frame/posix/fail.h"
#include "frame/seam_store.h"

namespace nvx::os {
namespace {

using posix::FailWith;
using posix::FdOf;

// Slots per system call: bounds the stack arrays whatever the caller asks for.
constexpr int kChunk = 64;
constexpr socklen_t kAddrLen = 16;

// A test's receive seam sees every receive of its socket, one datagram at a time.
int ReceiveThroughSeam(NVX_SOCKET s, ReceiveFn fn, DatagramSlot* slots, int count) {
    int got = 0;
    while (got < count) {
        int from_len = static_cast<int>(kAddrLen);
        const int n = fn(s, slots[got].data, slots[got].len, 0, slots[got].addr, &from_len);
        if (n < 0) break;
        slots[got++].len = n;
    }
    return got;
}

// The datagrams that arrived whole, packed to the front of slots in their order;
// *read counts those cut short too (they are gone). -1 on failure.
int ReceiveChunk(int fd, DatagramSlot* slots, int count, int* read) {
    mmsghdr msgs[kChunk] = {};
    iovec iov[kChunk];
    for (int i = 0; i < count; ++i) {
        iov[i] = {slots[i].data, static_cast<size_t>(slots[i].len)};
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
        msgs[i].msg_hdr.msg_name = slots[i].addr;
        msgs[i].msg_hdr.msg_namelen = slots[i].addr ? kAddrLen : 0;
    }
    int n;
    do {
        n = recvmmsg(fd, msgs, static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
    } while (n < 0 && errno == EINTR);
    *read = 0;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : posix::FailFromErrno();
    *read = n;
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        if (msgs[i].msg_hdr.msg_flags & MSG_TRUNC) continue;
        if (kept != i) {
            // Only the bytes move: slot i's buffer is later than kept's in the batch.
            DatagramSlot& to = slots[kept];
            const DatagramSlot& from = slots[i];
            std::memcpy(to.data, from.data, msgs[i].msg_len);
            if (to.addr && from.addr) std::memcpy(to.addr, from.addr, kAddrLen);
        }
        slots[kept++].len = static_cast<int>(msgs[i].msg_len);
    }
    return kept;
}

}  // namespace

int ReceiveBatch(NVX_SOCKET s, DatagramSlot* slots, int count) {
    const int fd = FdOf(s);
    if (fd < 0) return -1;
    if (count <= 0 || !slots) return FailWith(EINVAL);
    if (const ReceiveFn fn = seams::ReceiveFor(s)) return ReceiveThroughSeam(s, fn, slots, count);
    if (count > kChunk) count = kChunk;
    // A batch of nothing but over-long datagrams reads on, so that 0 means empty.
    // Bounded, so that a stream of them cannot hold the caller.
    int kept = 0, read = 0;
    for (int round = 0; round < 4; ++round) {
        kept = ReceiveChunk(fd, slots, count, &read);
        if (kept != 0 || read == 0) break;
    }
    if (kept == 0) FailWith(EWOULDBLOCK);
    return kept;
}

int SendBatch(NVX_SOCKET s, const DatagramSlot* slots, int count) {
    const int fd = FdOf(s);
    if (fd < 0) return -1;
    if (count < 0 || (count > 0 && !slots)) return FailWith(EINVAL);
    int done = 0;
    while (done < count) {
        const int chunk = count - done < kChunk ? count - done : kChunk;
        mmsghdr msgs[kChunk] = {};
        iovec iov[kChunk];
        for (int i = 0; i < chunk; ++i) {
            const DatagramSlot& slot = slots[done + i];
            iov[i] = {slot.data, static_cast<size_t>(slot.len)};
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
            msgs[i].msg_hdr.msg_name = slot.addr;
            msgs[i].msg_hdr.msg_namelen = kAddrLen;
        }
        const int n = sendmmsg(fd, msgs, static_cast<unsigned>(chunk), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EBADF || errno == ENOTSOCK)) return posix::FailFromErrno();
        // The first datagram of the chunk failed by itself (no buffer room, a
        // refused destination): it is dropped, the others still go.
        ++done;
    }
    return count;
}

}  // namespace nvx::os
