// Batches of datagrams on Windows: Winsock has no call that moves several datagrams
// at once, so each is received or sent by itself, in order.
#include "frame/win32/winsys.h"

namespace nvx::os {

int ReceiveBatch(NVX_SOCKET s, DatagramSlot* slots, int count) {
    if (count <= 0 || !slots) return win32::FailWith(WSAEINVAL);
    int got = 0;
    // Bounded, so that a stream of over-long datagrams cannot hold the caller.
    for (int tries = 0; got < count && tries < 2 * count; ++tries) {
        int from_len = 16;
        DatagramSlot& slot = slots[got];
        const int n = RecvFrom(s, slot.data, slot.len, 0, slot.addr, &from_len);
        if (n >= 0) {
            slot.len = n;
            ++got;
            continue;
        }
        const int error = WSAGetLastError();
        // Cut short, or a port-unreachable report of an earlier send: that datagram
        // is gone, the next may be whole.
        if (error == WSAEMSGSIZE || error == WSAECONNRESET) continue;
        if (error == WSAEWOULDBLOCK) break;
        return got > 0 ? got : -1;
    }
    if (got == 0) WSASetLastError(WSAEWOULDBLOCK);
    return got;
}

int SendBatch(NVX_SOCKET s, const DatagramSlot* slots, int count) {
    if (count < 0 || (count > 0 && !slots)) return win32::FailWith(WSAEINVAL);
    for (int i = 0; i < count; ++i) {
        if (SendTo(s, slots[i].data, slots[i].len, 0, slots[i].addr, 16) >= 0) continue;
        const int error = WSAGetLastError();
        if (error == WSAENOTSOCK || error == WSANOTINITIALISED) return -1;
    }
    return count;
}

}  // namespace nvx::os
