// probes/: finding out whether devices answer. NVX_ping and the three probes over a
// caller's socket (declared here), the exchange every probe follows
// (probe_exchange.h), the ICMP, SNMP and IPX requests, the send by IP or MAC address
// (send_addr_or_mac.h, arp_route.h), and the list probe: its targets (list_targets.h),
// sockets (list_sockets.h), engine and lanes (list_engine.cpp, list_lanes.h) and the
// placeholder targets' thread (list_placeholders.h).
//
// Includes and calls: frame/, ipxudp/, traps/, sockets/, addressing/ (not sharedport/
// or streams/, which share its floor). Tests: tests/probes/.
//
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

// Whether an IPX address text begins "ffffffff." in any case: the all-ones network,
// which the IPX probe refuses before anything is looked up or sent.
bool IsAllOnesNetwork(const char* text);

}  // namespace nvx
