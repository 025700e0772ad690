// One round of the list probe, as NVX_ProbeList and NVX_ProbeListEx hand it to the
// engine, and what the engine writes per target.
#pragma once

#include <atomic>
#include <cstdint>

#include "frame/net_address.h"
#include "frame/sockaddr16.h"
#include "nvx.h"

namespace nvx {

// ListRun::family of a list that knows no IPv6: names resolve to IPv4 addresses only
// and an IPv6 literal is a bad address.
inline constexpr int32_t kFamilyIpv4Alone = -1;

// A target's result of one round.
struct RoundResult {
    int32_t status;       // NVX_PROBE_*
    int32_t probe;        // NVX_PROBE_ICMP ... NVX_PROBE_NONE
    int32_t error;        // with NVX_PROBE_SEND_FAILED or _NO_SOCKET
    uint32_t sent;        // requests sent to it this round
    uint64_t elapsed_us;  // with NVX_PROBE_UP
    SockAddr16 addr;      // the address probed; family 0 where none was found
    NetAddress ipv6;      // instead, for a target probed over IPv6 (its port the probe's)
};

// Called as a target's result of the round is known; the result is in the run's
// results at index.
using RoundReport = void (*)(void* context, int32_t index);

struct ListRun {
    const char* const* texts;
    int32_t count;
    int32_t tries;        // 1 or more
    uint64_t timeout_us;  // 1000 or more
    uint64_t interval_us;
    int32_t in_flight;   // 0: no limit
    int32_t probe_with;  // NVX_PROBE_WITH_*
    // NVX_FAMILY_*: which address of a name is probed, IPv6 literals probed as such;
    // kFamilyIpv4Alone for NVX_ProbeList, which keeps to IPv4 as it always has.
    int32_t family = kFamilyIpv4Alone;
    const uint8_t* const* macs;  // null, or count entries
    const char* community;       // valid for the SNMP request
    RoundReport report;          // may be null
    void* context;
    const std::atomic<bool>* stop;
    RoundResult* results;
};

// Probes the list once: the number of targets that answered, or -1 when out of memory
// (nothing sent, no result written; *ran then false) or when no target could be
// probed at all (every result says why).
int RunList(const ListRun& run, bool* ran = nullptr);

}  // namespace nvx
