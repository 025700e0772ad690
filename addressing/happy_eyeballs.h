// Connecting to the first of several addresses that answers, as Happy Eyeballs
// (RFC 8305) races them.
#pragma once

#include <cstdint>

#include "addressing/method_table.h"
#include "frame/net_address.h"
#include "nvx.h"

namespace nvx {

// Milliseconds from one attempt's start to the next's while the earlier ones are
// still pending.
inline constexpr uint32_t kAttemptDelayMs = 250;

// Sockets of the row's type and protocol, connected without blocking to the
// addresses (each with its port) in turn: the families alternate, beginning with
// addrs[0]'s; each attempt starts kAttemptDelayMs after the last, or at once when
// every pending attempt has failed. The first to connect is returned in blocking
// mode and every other attempt is closed. The invalid handle, nothing left open and
// the last attempt's error (or the time-out's) as the last error, when none connects
// within timeout_ms.
NVX_SOCKET RaceConnect(const MethodEntry& row, const NetAddress* addrs, int count,
                       uint32_t timeout_ms);

}  // namespace nvx
