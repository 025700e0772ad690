// Opening, binding, connecting and closing sockets.
#include "frame/win32/winsys.h"

namespace nvx::os {
namespace {

bool IsDatagramSocket(SOCKET s) {
    int type = 0;
    int len = sizeof(type);
    if (getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &len) != 0) {
        return false;
    }
    return type == SOCK_DGRAM;
}

}  // namespace

namespace win32 {

void DisableUdpConnReset(SOCKET s) {
    const int saved = WSAGetLastError();
    BOOL report = FALSE;
    DWORD returned = 0;
    // A host that lacks the control (Wine, for one) keeps its own behaviour; the
    // socket is usable either way, so the result is not a failure of the caller's.
    WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof(report), nullptr, 0, &returned, nullptr,
             nullptr);
    WSASetLastError(saved);
}

bool IsAnyDestination(const struct sockaddr* addr, int len) {
    if (!addr || len < static_cast<int>(sizeof(sockaddr_in)) || addr->sa_family != AF_INET) {
        return false;
    }
    return reinterpret_cast<const sockaddr_in*>(addr)->sin_addr.s_addr == INADDR_ANY;
}

}  // namespace win32

NVX_SOCKET Socket(int family, int type, int protocol) {
    // Windows x64 has no IPX stack (and under Wine, 6 would be Linux's own IPX); the
    // library's IPX layer, when switched on, works above this contract.
    if (family == NVX_AF_IPX) {
        win32::FailWith(WSAEAFNOSUPPORT);
        return NVX_INVALID_SOCKET;
    }
    const SOCKET s = socket(family, type, protocol);
    if (s == INVALID_SOCKET) return NVX_INVALID_SOCKET;
    if (type == SOCK_DGRAM) win32::DisableUdpConnReset(s);
    return static_cast<NVX_SOCKET>(s);
}

int CloseSocket(NVX_SOCKET s) {
    return closesocket(win32::Native(s)) == 0 ? 0 : -1;
}

int Shutdown(NVX_SOCKET s, int how) {
    return shutdown(win32::Native(s), how) == 0 ? 0 : -1;
}

int Bind(NVX_SOCKET s, const struct sockaddr* addr, int len) {
    return bind(win32::Native(s), addr, len) == 0 ? 0 : -1;
}

int BindExclusive(NVX_SOCKET s, const struct sockaddr* addr, int len) {
    const SOCKET native = win32::Native(s);
    const BOOL on = TRUE;
    if (setsockopt(native, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                   sizeof(on)) != 0) {
        return -1;
    }
    return bind(native, addr, len) == 0 ? 0 : -1;
}

void IgnorePortUnreachable(NVX_SOCKET s) {
    if (IsDatagramSocket(win32::Native(s))) win32::DisableUdpConnReset(win32::Native(s));
}

int Listen(NVX_SOCKET s, int backlog) {
    return listen(win32::Native(s), backlog) == 0 ? 0 : -1;
}

NVX_SOCKET Accept(NVX_SOCKET s, struct sockaddr* addr, int* len) {
    if (win32::CheckAddressOut(win32::Native(s), addr, len) != 0) return NVX_INVALID_SOCKET;
    const SOCKET accepted = accept(win32::Native(s), addr, len);
    return accepted == INVALID_SOCKET ? NVX_INVALID_SOCKET : static_cast<NVX_SOCKET>(accepted);
}

int Connect(NVX_SOCKET s, const struct sockaddr* addr, int len) {
    if (win32::IsAnyDestination(addr, len)) return win32::FailWith(WSAEADDRNOTAVAIL);
    return connect(win32::Native(s), addr, len) == 0 ? 0 : -1;
}

}  // namespace nvx::os
