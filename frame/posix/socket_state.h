// What the kernel forgets about a socket but Winsock callers rely on: that its
// non-blocking connect is still pending (so that a failure shows as an exceptional
// condition, not as writability) and that its connection was reset (so that every
// later call keeps reporting the reset, not an orderly close).
#pragma once

#include <cstdint>

namespace nvx::os::posix {

enum SocketMark : uint8_t {
    kConnecting = 1,  // connect() answered "in progress"; not yet seen connected
    kWasReset = 2,    // the peer reset the connection
};

void AddMark(int fd, uint8_t marks);
void RemoveMark(int fd, uint8_t marks);
// The marks of fd; 0 for most sockets, answered without a lock when no socket has any.
uint8_t MarksOf(int fd);
// Drops everything known about fd (its descriptor is being closed or was reused).
void ForgetSocket(int fd);

}  // namespace nvx::os::posix
