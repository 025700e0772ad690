// Attaching a classic socket filter (BPF), shared by the ICMP sockets' filters.
#pragma once

#include <linux/filter.h>

#include <cstddef>

namespace nvx::os::posix {

// Attaches the program of count instructions to fd: 0, or -1 with errno recorded.
int AttachSocketFilter(int fd, sock_filter* code, size_t count);

}  // namespace nvx::os::posix
