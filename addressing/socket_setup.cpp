// Listening and connected sockets in one call. Every failure after the socket was
// opened closes it again, so the caller gets a usable socket or the invalid handle.
#include "addressing/fill_addr.h"
#include "addressing/method_table.h"
#include "frame/library.h"
#include "frame/platform.h"
#include "frame/sockaddr16.h"
#include "nvx.h"
#include "sockets/owned_socket.h"

namespace {

constexpr int kAddrLength = 16;
constexpr int kBacklog = 5;

// The method's row and the address filled for text and port (the method's own port
// is not used). Needs the library started, as the set-ups do.
bool Prepare(const char* method, const char* text, int port, const nvx::MethodEntry** m,
             nvx::SockAddr16* addr) {
    if (!nvx::IsStarted()) return false;
    *m = nvx::FindMethod(method);
    if (!*m) return false;
    return nvx::FillAddr(nvx::AddressText::Of(text), (*m)->family, port, addr);
}

bool MakeNonBlocking(NVX_SOCKET s) {
    uint32_t on = 1;
    return NVX_ioctlsocket(s, nvx::os::Consts().cmd_fionbio, &on, 4) == 0;
}

}  // namespace

extern "C" NVX_API NVX_SOCKET NVX_SetupListenSocket(const char* method, int port, int nonblocking) {
    const nvx::MethodEntry* m = nullptr;
    nvx::SockAddr16 addr;
    if (!Prepare(method, "0.0.0.0", port, &m, &addr)) return NVX_INVALID_SOCKET;
    nvx::OwnedSocket s(NVX_socket(m->family, m->type, m->protocol));
    if (s.get() == NVX_INVALID_SOCKET) return NVX_INVALID_SOCKET;
    if (nonblocking != 0 && !MakeNonBlocking(s.get())) return NVX_INVALID_SOCKET;
    if (NVX_bind(s.get(), addr.sa(), kAddrLength) != 0) return NVX_INVALID_SOCKET;
    return s.Release();
}

extern "C" NVX_API NVX_SOCKET NVX_SetupUDPListenSocket(int port, int nonblocking) {
    return NVX_SetupListenSocket("udp", port, nonblocking);
}

extern "C" NVX_API NVX_SOCKET NVX_SetupTCPListenSocket(int port, int nonblocking) {
    nvx::OwnedSocket s(NVX_SetupListenSocket("tcp", port, nonblocking));
    if (s.get() == NVX_INVALID_SOCKET) return NVX_INVALID_SOCKET;
    if (NVX_listen(s.get(), kBacklog) != 0) return NVX_INVALID_SOCKET;
    return s.Release();
}

extern "C" NVX_API NVX_SOCKET NVX_SetupConnectSocket(const char* method, const char* host,
                                                     int port) {
    const nvx::MethodEntry* m = nullptr;
    nvx::SockAddr16 addr;
    if (!Prepare(method, host ? host : "localhost", port, &m, &addr)) return NVX_INVALID_SOCKET;
    nvx::OwnedSocket s(NVX_socket(m->family, m->type, m->protocol));
    if (s.get() == NVX_INVALID_SOCKET) return NVX_INVALID_SOCKET;
    if (NVX_connect(s.get(), addr.sa(), kAddrLength) != 0) return NVX_INVALID_SOCKET;
    return s.Release();
}

extern "C" NVX_API NVX_SOCKET NVX_SetupTCPConnectSocket(const char* host, int port) {
    return NVX_SetupConnectSocket("tcp", host, port);
}

extern "C" NVX_API NVX_SOCKET NVX_SetupUDPConnectSocket(const char* host, int port) {
    return NVX_SetupConnectSocket("udp", host, port);
}
