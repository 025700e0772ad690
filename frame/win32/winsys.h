// The Windows headers, in the one order that works, for the files of this folder only.
//
// winsock2.h must come before windows.h (which would otherwise pull in the old
// winsock.h), and ws2tcpip.h is the header that belongs to ws2_32: the old header's
// multicast option numbers (5 and 6) mean other options to ws2_32.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <windows.h>
// clang-format on

#include "frame/platform.h"

namespace nvx::os::win32 {

// The native handle behind a library handle; both are pointer-wide and unsigned.
inline SOCKET Native(NVX_SOCKET s) {
    return static_cast<SOCKET>(s);
}

// Stops an unconnected UDP socket from reporting an earlier ICMP port-unreachable
// as a failure of its next receive. Leaves the caller's last error as it was.
void DisableUdpConnReset(SOCKET s);

// Records code as the thread's last error; returns -1.
int FailWith(int code);

// -1 (last error WSAEFAULT) when an address to be filled comes without a length that
// holds a whole address of the socket's family, else 0. A null address needs none.
int CheckAddressOut(SOCKET s, const struct sockaddr* addr, const int* len);

// True for an IPv4 destination of 0.0.0.0, which Windows refuses to send to.
bool IsAnyDestination(const struct sockaddr* addr, int len);

// The real functions behind the test seams (name_service.cpp and command_runner.cpp
// choose).
struct hostent* RealHostByName(const char* name);
struct hostent* RealHostByAddr(const void* addr, int len, int type);
int RealRunCommand(const char* command_line);

}  // namespace nvx::os::win32
