// The ICMP echo probe's process-wide identifier and the probe on a socket of its own.
#pragma once

#include <cstdint>

#include "nvx.h"
#include "probes/probe_exchange.h"

namespace nvx {

// The next value of the process-wide echo counter (identifier and sequence of one
// probe): distinct across threads, 1 first, wrapping at 65535.
uint16_t NextEchoIdentifier();

// IcmpPing on a raw socket the probe owns for its whole run: echo replies that carry
// another identifier never count as this probe's answer, and once one shows up the
// socket is told to drop them, so that the replies to other probes of the host cannot
// fill its queue. What is sent is what IcmpPing sends. True when the target answered.
bool IcmpPingOwnReplies(NVX_SOCKET s, const ProbeTarget& target, const uint8_t* mac, int tries,
                        uint32_t timeout_ms, uint32_t* elapsed, ExchangeControl* control = nullptr);

}  // namespace nvx
