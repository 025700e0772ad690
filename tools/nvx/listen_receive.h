// One datagram through a shared-port binding, for both ways nvx listen prints them.
#pragma once

#include <cstdint>
#include <string>

#include "nvx.h"

namespace nvx::tool {

struct ListenDatagram {
    uint8_t data[NVX_SP_BUFFER_SIZE];
    uint8_t from[16] = {0};  // the sender's 16-byte record
};

// Receives the datagram a wait said is there (ready: what WaitReadable returned, not
// 0) into *d: its length, or -1 when the receiving ends. Ctrl-C leaves *status as it
// is; a failed wait or receive is said on stderr and sets *status to the failure's.
int ReceiveReady(const std::string& command, SharedPortBinding* binding, int ready,
                 ListenDatagram* d, int* status);

}  // namespace nvx::tool
