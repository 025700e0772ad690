// The three probes over a socket the caller opened, for the library's own callers:
// the exported _NVX_icmpping, _NVX_snmpping and _NVX_diagping, and NVX_ping, which
// has looked the method up and classified the text already.
#pragma once

#include <cstdint>

#include "nvx.h"
#include "probes/probe_exchange.h"

namespace nvx {

inline constexpr char kIcmpMethod[] = "ping";
inline constexpr char kSnmpMethod[] = "snmpudp";
inline constexpr char kDiagMethod[] = "diag";

// Each: true when the target answered.
bool IcmpPing(NVX_SOCKET s, const ProbeTarget& target, const uint8_t* mac, int tries,
              uint32_t timeout_ms, uint32_t* elapsed, ExchangeControl* control = nullptr);
bool SnmpPing(NVX_SOCKET s, const char* community, const ProbeTarget& target, const uint8_t* mac,
              int tries, uint32_t timeout_ms, uint32_t* elapsed,
              ExchangeControl* control = nullptr);
bool DiagPing(NVX_SOCKET s, const ProbeTarget& target, const uint8_t* mac, int tries,
              uint32_t timeout_ms, uint32_t* elapsed);

}  // namespace nvx
