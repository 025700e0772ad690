// Sending and receiving: Winsock's calls, whose results already are the library's.
#include "frame/seam_store.h"
#include "frame/win32/winsys.h"

namespace nvx::os {

int Send(NVX_SOCKET s, const void* data, int len, int flags) {
    return send(win32::Native(s), static_cast<const char*>(data), len, flags);
}

int SendTo(NVX_SOCKET s, const void* data, int len, int flags, const struct sockaddr* to,
           int tolen) {
    // Windows refuses 0.0.0.0 as a destination; checked here too, so that every host
    // that runs the DLL (Wine hands it to Linux, which delivers it locally) agrees.
    if (win32::IsAnyDestination(to, tolen)) return win32::FailWith(WSAEADDRNOTAVAIL);
    return sendto(win32::Native(s), static_cast<const char*>(data), len, flags, to, tolen);
}

int Recv(NVX_SOCKET s, void* buf, int len, int flags) {
    if (const ReceiveFn fn = seams::ReceiveFor(s)) return fn(s, buf, len, flags, nullptr, nullptr);
    return recv(win32::Native(s), static_cast<char*>(buf), len, flags);
}

int RecvFrom(NVX_SOCKET s, void* buf, int len, int flags, struct sockaddr* from, int* fromlen) {
    if (win32::CheckAddressOut(win32::Native(s), from, fromlen) != 0) return -1;
    if (const ReceiveFn fn = seams::ReceiveFor(s)) return fn(s, buf, len, flags, from, fromlen);
    return recvfrom(win32::Native(s), static_cast<char*>(buf), len, flags, from, fromlen);
}

}  // namespace nvx::os
