// Checks of the address arguments that Winsock makes before a call and Linux does not.
#pragma once

struct sockaddr;

namespace nvx::os::posix {

// An address to be filled needs a length that holds a whole address of the socket's
// family (Linux would cut it silently). A null address needs no length. 0, or -1
// with EFAULT (or the error that the family query met) recorded.
int CheckAddressOut(int fd, const struct sockaddr* addr, const int* len);

// True for an IPv4 address of 0.0.0.0, which Winsock refuses as a destination.
bool IsAnyIpv4Destination(const struct sockaddr* addr, int len);

}  // namespace nvx::os::posix
